// The embedded tables, each parsed on first use. Function-local statics give
// the once-only, thread-safe initialisation; a table whose text does not
// parse throws, and the next call tries again.
#include "colorimetry/tables.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "csv_table.hpp"
#include "embedded_tables.hpp"
#include "sample_sums.hpp"

namespace colorimetry {
namespace {

// Parsing reports failure as a Result, but the static initialisers in table need an exception to
// stay uninitialised, so the error is rethrown with the table's name in front.
SpectralTable parse_or_throw(std::string_view name, std::string_view text) {
    auto parsed = parse_csv_table(text);
    if (!parsed) {
        throw std::runtime_error("colorimetry table " + std::string(name) + ": " +
                                 parsed.error().message);
    }
    return std::move(parsed).value();
}

void require(bool condition, const std::string& what) {
    if (!condition) {
        throw std::runtime_error("colorimetry table check failed: " + what);
    }
}

// `series` series on a uniform whole-nanometre grid from `first` to `last`
// at `step`.
void require_shape(const std::vector<double>& wavelengths_nm, std::size_t names,
                   std::string_view name, std::size_t series, double first, double last,
                   double step) {
    const std::string label(name);
    require(names == series, label + " has the wrong number of series");
    // Both end points count: 360..830 at 1 nm gives 471 rows, 300..780 at 5 nm gives 97. The cast
    // truncates, so the span should be a whole multiple of the step.
    const auto rows = static_cast<std::size_t>((last - first) / step) + 1;
    require(wavelengths_nm.size() == rows, label + " has the wrong number of rows");
    for (std::size_t i = 0; i < rows; ++i) {
        // Exact comparison is sound because whole nanometres are represented exactly in a double.
        // The row count was checked first, which keeps the index in range.
        require(wavelengths_nm[i] == first + static_cast<double>(i) * step,
                label + " is not on its grid");
    }
}

// Unpacks a parsed table for the check above, which takes plain values so that compiled_ces_rows
// can use it without a SpectralTable.
void require_shape(const SpectralTable& t, std::string_view name, std::size_t series, double first,
                   double last, double step) {
    require_shape(t.wavelengths_nm, t.names.size(), name, series, first, last, step);
}

// Non-finite cells are reported as blank. load applies this to each table except the illuminants.
void require_complete(const SpectralTable& t, std::string_view name) {
    for (const auto& column : t.columns) {
        require(
            std::all_of(column.begin(), column.end(), [](double v) { return std::isfinite(v); }),
            std::string(name) + " has a blank cell");
    }
}

// Parses one table and checks it against the shape the rest of the library relies on. Nothing is
// cached here; table keeps the result.
SpectralTable load(TableId id) {
    switch (id) {
        case TableId::cmf_1931_2deg: {
            auto t = parse_or_throw("cie1931_2deg_cmf", embedded::cie1931_2deg_cmf());
            require_shape(t, "cie1931_2deg_cmf", 3, 360, 830, 1);
            require_complete(t, "cie1931_2deg_cmf");
            return t;
        }
        case TableId::cmf_1964_10deg: {
            auto t = parse_or_throw("cie1964_10deg_cmf", embedded::cie1964_10deg_cmf());
            require_shape(t, "cie1964_10deg_cmf", 3, 360, 830, 1);
            require_complete(t, "cie1964_10deg_cmf");
            return t;
        }
        case TableId::daylight_components: {
            auto t = parse_or_throw("cie_daylight_components", embedded::cie_daylight_components());
            require_shape(t, "cie_daylight_components", 3, 300, 830, 5);
            require_complete(t, "cie_daylight_components");
            return t;
        }
        case TableId::illuminants: {
            auto t = parse_or_throw("cie_illuminants", embedded::cie_illuminants());
            // Blank cells are allowed here, since a series need not fill the common 300..780 nm
            // grid; SpectralTable::distribution leaves them out.
            require_shape(t, "cie_illuminants", 14, 300, 780, 5);
            return t;
        }
        case TableId::tcs: {
            auto t = parse_or_throw("cie13_3_tcs", embedded::cie13_3_tcs());
            require_shape(t, "cie13_3_tcs", 14, 360, 830, 5);
            require_complete(t, "cie13_3_tcs");
            return t;
        }
        case TableId::cqs_vs: {
            auto t = parse_or_throw("nist_cqs_7_4_vs", embedded::nist_cqs_7_4_vs());
            // This table starts at 380 nm, unlike the 360 nm of the test colour samples, so its
            // alignment to 360..780 has to extend it at the short end.
            require_shape(t, "nist_cqs_7_4_vs", 15, 380, 830, 5);
            require_complete(t, "nist_cqs_7_4_vs");
            return t;
        }
        case TableId::ces_1nm: {
            auto t = parse_or_throw("ies_tm30_18_ces", embedded::ies_tm30_18_ces());
            require_shape(t, "ies_tm30_18_ces", 99, 380, 780, 1);
            require_complete(t, "ies_tm30_18_ces");
            return t;
        }
        case TableId::ces_5nm: {
            auto t = parse_or_throw("ies_tm30_18_ces_5nm", embedded::ies_tm30_18_ces_5nm());
            require_shape(t, "ies_tm30_18_ces_5nm", 99, 380, 780, 5);
            require_complete(t, "ies_tm30_18_ces_5nm");
            return t;
        }
    }
    // Reached only by a value that is none of the enumerators, such as a cast integer.
    throw std::invalid_argument("unknown colorimetry table");
}

// Takes the columns by position, unchecked; load has already required exactly three series.
Cmf make_cmf(const SpectralTable& t) {
    return Cmf{t.columns[0], t.columns[1], t.columns[2]};
}

// Wraps the compiled sample rows after holding them to the same grid and series count as the
// parsed tables: 401 rows at 1 nm or 81 at 5 nm, 99 samples each.
detail::SampleRows compiled_ces_rows(bool one_nm) {
    const std::string_view name = one_nm ? "ies_tm30_18_ces" : "ies_tm30_18_ces_5nm";
    const embedded::TableRows compiled =
        one_nm ? embedded::ies_tm30_18_ces_rows() : embedded::ies_tm30_18_ces_5nm_rows();
    // Copied only because require_shape takes a vector.
    const std::vector<double> nm(compiled.wavelengths_nm.begin(), compiled.wavelengths_nm.end());
    require_shape(nm, compiled.samples, name, 99, 380, 780, one_nm ? 1 : 5);
    // Each wavelength row occupies stride values. The sample sums need that stride to be a
    // multiple of kStrideMultiple, and the total size must match for row offsets to stay inside
    // the data.
    require(compiled.stride % detail::kStrideMultiple == 0 &&
                compiled.values.size() == nm.size() * compiled.stride,
            std::string(name) + " rows are not padded for the sample sums");
    detail::SampleRows rows;
    rows.samples = compiled.samples;
    rows.stride = compiled.stride;
    rows.values = compiled.values;
    return rows;
}

// Aligns each series to the 1-nm grid with Sprague interpolation. The source step is fixed at 5
// nm, so only tables that load has checked at that step may be passed.
SampleSet sprague_to_360_780(const SpectralTable& t) {
    SampleSet set{kGrid360To780, t.names, {}};
    set.reflectance.reserve(t.columns.size());
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
        const auto sd = SpectralDistribution::uniform(t.wavelengths_nm.front(), 5.0, t.columns[i]);
        auto aligned = align(sd, kGrid360To780, Interpolation::sprague);
        // The message is built on success too, as it is an ordinary argument; the inner test keeps
        // error() from being read on a good result.
        require(aligned.ok(), "sample " + t.names[i] + ": " +
                                  (aligned.ok() ? std::string{} : aligned.error().message));
        set.reflectance.push_back(std::move(aligned).value());
    }
    return set;
}

}  // namespace

// The first matching name wins, and an unknown name gives an empty span. The span points into this
// table and must not outlive it.
std::span<const double> SpectralTable::column(std::string_view name) const {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) {
            return columns[i];
        }
    }
    return {};
}

Result<SpectralDistribution> SpectralTable::distribution(std::string_view name) const {
    const auto values = column(name);
    if (values.empty()) {
        return make_error(ErrorKind::invalid_input, "no series " + std::string(name));
    }
    std::vector<double> nm;
    std::vector<double> kept;
    // Drops blank cells together with their wavelengths: NaN, 2, 3 at 300, 305, 310 nm leaves
    // samples at 305 and 310. Blanks at the ends shorten the range, while one in the middle makes
    // the spacing irregular.
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (std::isfinite(values[i])) {
            nm.push_back(wavelengths_nm[i]);
            kept.push_back(values[i]);
        }
    }
    // A series with nothing but blanks gives an empty distribution, not an error; the sample-count
    // checks of later steps refuse it.
    return SpectralDistribution::from_samples(nm, kept);
}

// Each case needs its own static: a single shared one would keep whichever table was asked for
// first. The returned references stay valid until the statics are destroyed at program exit.
const SpectralTable& table(TableId id) {
    switch (id) {
        case TableId::cmf_1931_2deg: {
            static const SpectralTable t = load(id);
            return t;
        }
        case TableId::cmf_1964_10deg: {
            static const SpectralTable t = load(id);
            return t;
        }
        case TableId::daylight_components: {
            static const SpectralTable t = load(id);
            return t;
        }
        case TableId::illuminants: {
            static const SpectralTable t = load(id);
            return t;
        }
        case TableId::tcs: {
            static const SpectralTable t = load(id);
            return t;
        }
        case TableId::cqs_vs: {
            static const SpectralTable t = load(id);
            return t;
        }
        case TableId::ces_1nm: {
            static const SpectralTable t = load(id);
            return t;
        }
        case TableId::ces_5nm: {
            static const SpectralTable t = load(id);
            return t;
        }
    }
    throw std::invalid_argument("unknown colorimetry table");
}

// The statics sit on separate paths, so asking for one observer does not load the other's table.
// Any value other than the 10° observer gets the 2° functions.
const Cmf& cmf(Observer observer) {
    if (observer == Observer::cie1964_10deg) {
        static const Cmf ten = make_cmf(table(TableId::cmf_1964_10deg));
        return ten;
    }
    static const Cmf two = make_cmf(table(TableId::cmf_1931_2deg));
    return two;
}

// Works from the compiled rows alone and does not trigger parsing of the text tables.
const detail::SampleRows& detail::ces_rows(bool one_nm) {
    if (one_nm) {
        static const SampleRows one = compiled_ces_rows(true);
        return one;
    }
    static const SampleRows five = compiled_ces_rows(false);
    return five;
}

// The first call also loads the source table if nothing has used it yet; a failure in either step
// throws and leaves this set to be built by a later call.
const SampleSet& tcs_360_780() {
    static const SampleSet set = sprague_to_360_780(table(TableId::tcs));
    return set;
}

const SampleSet& cqs_vs_360_780() {
    static const SampleSet set = sprague_to_360_780(table(TableId::cqs_vs));
    return set;
}

}  // namespace colorimetry
