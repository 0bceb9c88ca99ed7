/*
 * Turns CSV text into a SpectralTable in one pass: the first non-blank line fixes the series names
 * and the cell count, and each later non-blank line adds one wavelength and one value per column.
 * The columns therefore stay as long as the wavelength list. The first malformed line ends parsing
 * with an error that carries its line number.
 */
#include "csv_table.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tavrelo/csv_fields.hpp"

namespace colorimetry {
namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ')) {
        s.remove_suffix(1);
    }
    while (!s.empty() && s.front() == ' ') {
        s.remove_prefix(1);
    }
    return s;
}

bool parse_number(std::string_view cell, double& out) {
    const char* end = cell.data() + cell.size();
    const auto [ptr, ec] = std::from_chars(cell.data(), end, out);
    // The whole cell must be consumed, so "12x" fails. The finite check is needed because
    // from_chars also accepts "inf" and "nan".
    return ec == std::errc() && ptr == end && std::isfinite(out);
}

Error bad(std::size_t line_no, const std::string& what) {
    return make_error(ErrorKind::data, "table line " + std::to_string(line_no) + ": " + what);
}

}  // namespace

Result<SpectralTable> parse_csv_table(std::string_view text) {
    SpectralTable table;
    // Room for every row up front, rather than growing 99 columns value by
    // value.
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    std::size_t line_no = 0;
    // Zero means that no header has been read yet; a valid header sets it to at least 2.
    std::size_t width = 0;
    while (!text.empty()) {
        const std::size_t eol = text.find('\n');
        const std::string_view line =
            trim(eol == std::string_view::npos ? text : text.substr(0, eol));
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
        // Blank lines are counted before they are skipped, so that reported numbers match the
        // text.
        ++line_no;
        if (line.empty()) {
            continue;
        }
        const auto cells = tavrelo::split_csv_fields(line);
        if (width == 0) {
            if (cells.size() < 2 || trim(cells[0]) != "wavelength_nm") {
                return bad(line_no, "header must start with wavelength_nm and name a series");
            }
            width = cells.size();
            for (std::size_t i = 1; i < cells.size(); ++i) {
                table.names.emplace_back(trim(cells[i]));
            }
            table.columns.resize(width - 1);
            for (auto& column : table.columns) {
                column.reserve(lines);
            }
            table.wavelengths_nm.reserve(lines);
            continue;
        }
        if (cells.size() != width) {
            return bad(line_no, "expected " + std::to_string(width) + " cells");
        }
        double nm = 0.0;
        if (!parse_number(trim(cells[0]), nm)) {
            return bad(line_no, "wavelength is not a number");
        }
        // Equal wavelengths are refused as well, which makes the list strictly ascending. The
        // first row has nothing to compare with.
        if (!table.wavelengths_nm.empty() && nm <= table.wavelengths_nm.back()) {
            return bad(line_no, "wavelengths must ascend");
        }
        table.wavelengths_nm.push_back(nm);
        for (std::size_t i = 1; i < width; ++i) {
            const std::string_view cell = trim(cells[i]);
            // A blank cell stays NaN to mark a missing value. That cannot be confused with data,
            // since parse_number refuses a written NaN.
            double value = std::numeric_limits<double>::quiet_NaN();
            if (!cell.empty() && !parse_number(cell, value)) {
                // Cells are numbered from 1 with the wavelength as cell 1, so the first series is
                // cell 2.
                return bad(line_no, "cell " + std::to_string(i + 1) + " is not a number");
            }
            table.columns[i - 1].push_back(value);
        }
    }
    // Reached for empty text and for a header without data rows.
    if (width == 0 || table.wavelengths_nm.empty()) {
        return make_error(ErrorKind::data, "table has no rows");
    }
    return table;
}

}  // namespace colorimetry
