/*
 * Reads a spectrum from JSON or CSV text and brings it onto a wavelength grid the calculation
 * accepts. The first non-blank character decides between the JSON and the CSV reader, and both
 * fill the same SpectrumFile, with samples in file order. Sorting, removal of duplicates and
 * resampling happen later, in prepare_for_compute, which callers run on the lists they got from
 * parsing. Failures found in the content are thrown as lightcalc::Error with a kind and a Russian
 * message.
 */
#include "spectrum_io/spectrum_file.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <system_error>

#include "lightcalc/error.hpp"
#include "tavrelo/csv_fields.hpp"
#include "tavrelo/json_read.hpp"
#include "tavrelo/utf8_text.hpp"

namespace spectrum_io {

using lightcalc::Error;
namespace {

using tavrelo::json::Json;

// Both ends of a range count: 380 to 780 nm is 401 whole wavelengths, the number
// on_whole_nm_with_visible_grid looks for.
constexpr double kGridFirstNm = 380.0;
constexpr double kVisibleLastNm = 780.0;
constexpr double kGridLastNm = 1000.0;  // the device's specified range ends here

// Being noreturn lets from_json end in a call to it without a return statement.
[[noreturn]] void not_json_or_csv(const std::string& why) {
    throw Error(Error::Kind::NotJsonOrCsv, "не JSON и не CSV: " + why);
}

// `name` serves the error message only, which points at the entry by its index, such as
// "values[3]".
std::vector<double> number_list(const Json& list, const char* name) {
    std::vector<double> out;
    out.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!list[i].is_number()) {
            throw Error(Error::Kind::BadValue,
                        std::string("не число в ") + name + "[" + std::to_string(i) + "]");
        }
        out.push_back(list[i].get<double>());
    }
    return out;
}

// A field of another type counts as absent, so a numeric `device` yields "" rather than an error.
std::string text_field(const Json& doc, const char* key) {
    const auto it = doc.find(key);
    return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
}

SpectrumFile from_json(const Json& doc) {
    static constexpr struct {
        const char* nm;
        const char* values;
        SpectrumFormat format;
    } kForms[] = {
        {"spectrum_nm", "spectrum_mw_m2_nm", SpectrumFormat::ConsoleJson},
        {"wavelength_nm", "values", SpectrumFormat::AgentJson},
    };
    if (!doc.is_object()) {
        not_json_or_csv("JSON без объекта спектра");
    }
    // The first form with both keys present as arrays wins. A document holding only one list of
    // the console pair still gets its chance as an agent file.
    for (const auto& form : kForms) {
        const auto nm = doc.find(form.nm);
        const auto values = doc.find(form.values);
        if (nm == doc.end() || values == doc.end() || !nm->is_array() || !values->is_array()) {
            continue;
        }
        // Once a form has matched, unequal lengths end the reading; the other form is not tried.
        if (nm->size() != values->size()) {
            throw Error(Error::Kind::UnequalLists,
                        "списки разной длины: " + std::to_string(nm->size()) + " длин волн и " +
                            std::to_string(values->size()) + " значений");
        }
        SpectrumFile file;
        file.format = form.format;
        file.nm = number_list(*nm, form.nm);
        file.values = number_list(*values, form.values);
        const auto metrics = doc.find("metrics");
        // Metrics that are not an object are ignored and the spectrum is still read.
        if (metrics != doc.end() && metrics->is_object()) {
            file.metrics = *metrics;
        }
        file.measured_at = text_field(doc, "measured_at");
        file.device = text_field(doc, "device");
        return file;
    }
    not_json_or_csv("в JSON нет списков spectrum_nm/spectrum_mw_m2_nm или wavelength_nm/values");
}

// '\r' is stripped at the end only, which is what lines ending in CRLF need.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

// The whole field must be used up, so "12.5x" fails. from_chars ignores the locale: the decimal
// sign is always a dot, and a leading '+' is refused.
bool parse_number(std::string_view field, double& out) {
    field = trim(field);
    const char* last = field.data() + field.size();
    const auto [end, ec] = std::from_chars(field.data(), last, out);
    return !field.empty() && ec == std::errc() && end == last;
}

// Walks the text line by line, shrinking the view from the front. A header without data rows
// returns empty lists, which prepare_for_compute then rejects with NoVisibleRange.
SpectrumFile from_csv(std::string_view text) {
    SpectrumFile file;
    file.format = SpectrumFormat::Csv;
    std::size_t line_no = 0;
    bool header_seen = false;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        const std::string_view line = trim(text.substr(0, nl));
        // The last line may lack its newline; the rest of the text is then consumed, which ends
        // the loop.
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        // Counted before blank lines are skipped, so the number in an error matches the line in
        // the file.
        ++line_no;
        if (line.empty()) {
            continue;
        }
        const std::vector<std::string_view> fields = tavrelo::split_csv_fields(line);
        const bool two_fields = fields.size() == 2;
        // The first non-blank line is taken as the header whatever its two fields say; its text is
        // not examined.
        if (!header_seen) {
            if (!two_fields) {
                not_json_or_csv("строка заголовка CSV должна иметь два столбца");
            }
            header_seen = true;
            continue;
        }
        double nm = 0.0;
        double value = 0.0;
        if (!two_fields || !parse_number(fields[0], nm) || !parse_number(fields[1], value)) {
            not_json_or_csv("строка " + std::to_string(line_no) +
                            " CSV не пара чисел «длина волны,значение»");
        }
        file.nm.push_back(nm);
        file.values.push_back(value);
    }
    if (!header_seen) {
        not_json_or_csv("пустой файл");
    }
    return file;
}

// A leading '[' also counts as JSON, so an array is refused with the JSON message instead of a CSV
// one.
bool looks_like_json(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && (text[first] == '{' || text[first] == '[');
}

// Linear interpolation of ascending, distinct `nm` at `at` (inside them).
double interpolate(const std::vector<double>& nm, const std::vector<double>& values, double at) {
    // upper_bound finds the first wavelength above `at`. For nm {380, 382} and at = 381, j is 1, t
    // is 0.5 and the result lies halfway between the two values.
    const auto upper = std::upper_bound(nm.begin(), nm.end(), at);
    const auto j = static_cast<std::size_t>(upper - nm.begin());
    if (j == 0) {
        return values.front();
    }
    if (j == nm.size()) {
        return values.back();
    }
    // An exact hit returns the stored value untouched. Going through the formula, a NaN in the
    // next sample would spoil it even with t = 0.
    if (nm[j - 1] == at) {
        return values[j - 1];
    }
    const double t = (at - nm[j - 1]) / (nm[j] - nm[j - 1]);
    return values[j - 1] + (values[j] - values[j - 1]) * t;
}

// Needs distinct wavelengths, since it only counts them. One fractional wavelength anywhere, even
// above 780 nm, makes the answer false.
bool on_whole_nm_with_visible_grid(const std::vector<double>& nm) {
    std::size_t visible = 0;
    for (const double w : nm) {
        if (w != std::floor(w)) {
            return false;
        }
        if (w >= kGridFirstNm && w <= kVisibleLastNm) {
            ++visible;
        }
    }
    // Distinct whole numbers in 380..780: all 401 present.
    return visible == 401;
}

}  // namespace

SpectrumFile parse_spectrum_text(std::string_view text) {
    // A UTF-8 byte order mark, as some spreadsheet programs write one.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        // Left in place, the mark would hide the opening brace from looks_like_json and send JSON
        // to the CSV reader.
        text.remove_prefix(3);
    }
    if (looks_like_json(text)) {
        try {
            // Only syntax errors are translated below; an Error thrown by from_json passes through
            // with its own kind.
            return from_json(tavrelo::json::parse_lenient(text));
        } catch (const tavrelo::json::ReadError& e) {
            not_json_or_csv(e.what());
        }
    }
    return from_csv(text);
}

SpectrumFile read_spectrum_file(const std::filesystem::path& path) {
    std::error_code ec;
    // With the error_code overload, a path that cannot be examined also yields false and is
    // reported as missing.
    if (!std::filesystem::exists(path, ec)) {
        throw Error(Error::Kind::FileMissing, "файл не найден: " + tavrelo::path_text(path));
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    if (in) {
        text << in.rdbuf();
    }
    // The input stream is tested, not `text`: inserting an empty file sets the fail state on
    // `text` only, and the parser can then report the file as empty. The directory test is needed
    // because opening a directory for reading can succeed.
    if (!in || std::filesystem::is_directory(path, ec)) {
        throw Error(Error::Kind::FileRead, "файл не читается: " + tavrelo::path_text(path));
    }
    return parse_spectrum_text(text.str());
}

PreparedSpectrum prepare_for_compute(const std::vector<double>& nm,
                                     const std::vector<double>& values) {
    if (nm.size() != values.size()) {
        throw Error(Error::Kind::UnequalLists, "списки разной длины: " + std::to_string(nm.size()) +
                                                   " длин волн и " + std::to_string(values.size()) +
                                                   " значений");
    }
    // Must come before the sort: a NaN would break the ordering that stable_sort relies on.
    for (const double w : nm) {
        if (!std::isfinite(w)) {
            throw Error(Error::Kind::BadValue, "длина волны не число");
        }
    }
    // Indices are sorted instead of the samples, so each value stays with its wavelength.
    // Stability keeps equal wavelengths in file order, which the merging below relies on.
    std::vector<std::size_t> order(nm.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&nm](std::size_t a, std::size_t b) { return nm[a] < nm[b]; });
    PreparedSpectrum out;
    // Samples (500, 1) and (500, 2), in that file order, leave the single sample (500, 2).
    for (const std::size_t i : order) {
        if (!out.nm.empty() && out.nm.back() == nm[i]) {
            out.values.back() = values[i];  // the later sample wins
            continue;
        }
        out.nm.push_back(nm[i]);
        out.values.push_back(values[i]);
    }
    // On this path nothing is cut off: samples below 380 or above 1000 nm stay in the result.
    if (on_whole_nm_with_visible_grid(out.nm)) {
        return out;
    }
    // Emptiness is tested first because front() and back() need an element.
    if (out.nm.empty() || out.nm.front() > kGridFirstNm || out.nm.back() < kVisibleLastNm) {
        throw Error(Error::Kind::NoVisibleRange, "спектр не покрывает диапазон 380–780 нм");
    }
    PreparedSpectrum grid;
    grid.resampled = true;
    // Rounding down keeps the grid inside the samples: a last sample at 900.7 nm ends it at 900.
    // The check above guarantees at least 780, so all 401 visible points are produced.
    const double last = std::min(kGridLastNm, std::floor(out.nm.back()));
    for (double w = kGridFirstNm; w <= last; w += 1.0) {
        grid.nm.push_back(w);
        grid.values.push_back(interpolate(out.nm, out.values, w));
    }
    return grid;
}

}  // namespace spectrum_io
