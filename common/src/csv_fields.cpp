/*
 * Cuts text into lines and lines into comma-separated fields, with no quote handling. The results
 * are views into the caller's text, which must outlive them.
 */
#include "tavrelo/csv_fields.hpp"

namespace tavrelo {

// An empty line gives one empty field, and "a," gives "a" and "".
std::vector<std::string_view> split_csv_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = line.find(',', start);
        if (comma == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, comma - start));
        start = comma + 1;
    }
}

// A final newline adds no extra line, but blank lines in between are kept.
std::vector<std::string_view> split_csv_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos)
            break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

}  // namespace tavrelo
