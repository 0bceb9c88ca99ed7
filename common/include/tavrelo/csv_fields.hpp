#pragma once
// The plain CSV the project reads (standard tables, the CIE S 026 table,
// saved spectra): comma-separated fields without quoting.
#include <string_view>
#include <vector>

namespace tavrelo {

// The fields of one line between its commas, untrimmed; "" gives one empty
// field, "a," gives "a" and "".
std::vector<std::string_view> split_csv_fields(std::string_view line);

// The lines of `text` without their endings (LF or CRLF); a final line
// ending does not add an empty line.
std::vector<std::string_view> split_csv_lines(std::string_view text);

}  // namespace tavrelo
