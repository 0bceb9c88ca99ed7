/*
 * Finds the CIE S 026 data file and turns it into two tables on the 1-nm grid. s026_file_path
 * picks the first candidate that exists, load_s026_file reads it whole, and parse_s026 filters and
 * sorts the rows before onto_grid resamples each column. A file that cannot be used leads to the
 * fallback tables passed in by the caller, with the source marked to match.
 */
#include "lightcalc/s026.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "program_dir.hpp"
#include "tavrelo/csv_fields.hpp"

namespace lightcalc {
namespace {

struct Row {
    long nm;
    double mel;
    double rod;
};

// The number must fill the field to its last character: read as a long, "380.0" stops at the point
// and is refused, and so is a field with a leading space.
template <class T>
bool parse_whole_field(std::string_view field, T& out) {
    const char* last = field.data() + field.size();
    const auto [end, ec] = std::from_chars(field.data(), last, out);
    return !field.empty() && ec == std::errc() && end == last;
}

std::optional<std::size_t> column_index(const std::vector<std::string_view>& header,
                                        std::string_view name) {
    const auto it = std::find(header.begin(), header.end(), name);
    if (it == header.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(it - header.begin());
}

// Linear interpolation of the rows onto the table grid, holding the first
// and last values outside them.
Table onto_grid(const std::vector<Row>& rows, double Row::*field) {
    // Expects at least one row, in ascending order; parse_s026 sees to both.
    Table table{};
    std::size_t seg = 0;
    for (std::size_t k = 0; k < TABLE_SIZE; ++k) {
        const double nm = NM_TABLES[k];
        if (nm <= static_cast<double>(rows.front().nm)) {
            table[k] = rows.front().*field;
            continue;
        }
        if (nm >= static_cast<double>(rows.back().nm)) {
            table[k] = rows.back().*field;
            continue;
        }
        // `seg` is kept between grid points, as both lists ascend. The loop ends before the last
        // row because nm is below that row's wavelength.
        while (static_cast<double>(rows[seg + 1].nm) < nm) {
            ++seg;
        }
        const Row& a = rows[seg];
        const Row& b = rows[seg + 1];
        // Here a.nm < nm <= b.nm, so the divisor is not zero even when a wavelength is repeated.
        // Rows of 0.2 at 380 and 0.7 at 385 give t = 0.4 and the value 0.4 at 382 nm.
        const double t = (nm - static_cast<double>(a.nm)) / static_cast<double>(b.nm - a.nm);
        table[k] = a.*field + (b.*field - a.*field) * t;
    }
    return table;
}

}  // namespace

std::optional<std::pair<Table, Table>> parse_s026(std::string_view csv_text) {
    const std::vector<std::string_view> lines = tavrelo::split_csv_lines(csv_text);
    if (lines.empty()) {
        return std::nullopt;
    }
    const std::vector<std::string_view> header = tavrelo::split_csv_fields(lines.front());
    const auto nm_col = column_index(header, "Wavelength");
    const auto mel_col = column_index(header, "mel");
    const auto rod_col = column_index(header, "rod");
    if (!nm_col || !mel_col || !rod_col) {
        return std::nullopt;
    }
    std::vector<Row> rows;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string_view> fields = tavrelo::split_csv_fields(lines[i]);
        Row row{};
        // The length test must stay first: it guards the three lookups after it on a short row.
        if (fields.size() <= std::max({*nm_col, *mel_col, *rod_col}) ||
            !parse_whole_field(fields[*nm_col], row.nm) ||
            !parse_whole_field(fields[*mel_col], row.mel) ||
            !parse_whole_field(fields[*rod_col], row.rod)) {
            continue;
        }
        if (row.nm >= 380 && row.nm <= 780) {
            rows.push_back(row);
        }
    }
    if (rows.empty()) {
        return std::nullopt;
    }
    // The file is in ascending order; a stable sort makes interpolation
    // well defined should it not be.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return a.nm < b.nm; });
    return std::pair{onto_grid(rows, &Row::mel), onto_grid(rows, &Row::rod)};
}

S026Tables load_s026_file(const std::filesystem::path& file, const Table& fallback_mel,
                          const Table& fallback_rod) {
    std::ifstream in(file, std::ios::binary);
    if (in) {
        std::ostringstream text;
        text << in.rdbuf();
        if (in.good() || in.eof()) {
            if (auto parsed = parse_s026(text.str())) {
                // The path is kept with the tables so that their origin can be reported.
                return {parsed->first, parsed->second, S026Source::DataFile, file};
            }
        }
    }
    return {fallback_mel, fallback_rod, S026Source::BuiltIn, {}};
}

// The order is the search priority. An unknown program directory drops the first two places.
std::vector<std::filesystem::path> s026_candidates() {
    std::vector<std::filesystem::path> candidates;
    const std::filesystem::path dir = program_dir();
    if (!dir.empty()) {
        candidates.push_back(dir / "data" / "cies026.csv");
        candidates.push_back(dir.parent_path() / "share" / "tavrelo" / "lightcalc" / "data" /
                             "cies026.csv");
    }
#ifdef LIGHTCALC_SOURCE_DATA_DIR
    candidates.push_back(std::filesystem::path(LIGHTCALC_SOURCE_DATA_DIR) / "cies026.csv");
#endif
    return candidates;
}

std::filesystem::path s026_file_path() {
    for (const auto& candidate : s026_candidates()) {
        std::error_code ec;
        // The form with an error code does not throw, so a place that cannot be examined is passed
        // over and the search goes on.
        if (std::filesystem::is_regular_file(candidate, ec)) {
            return candidate;
        }
    }
    return {};
}

std::pair<Table, Table> _load_s026() {
    // Builds the shared tables if this is their first use, then hands out copies.
    const Tables& t = tables();
    return {t.MEL_S026, t.ROD_S026};
}

}  // namespace lightcalc
