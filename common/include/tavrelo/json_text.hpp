#pragma once
// JSON text as the agent writes it everywhere: configuration file, MQTT
// payloads, measurement files, console records.
//
//  * numbers: integers plainly; floats in the shortest form that reads back
//    to the same double, whole values keep ".0", exponent form below 1e-4 and
//    from 1e16 up ("1e-05", "1e+16"); NaN, Infinity, -Infinity as bare tokens;
//  * strings: UTF-8 with non-ASCII characters as themselves (or escaped as
//    \uXXXX when asked, e.g. for the pairing request body); invalid UTF-8 is
//    replaced by U+FFFD so the output is always valid UTF-8;
//  * layouts: one line with ", " and ": ", or indented by 2 spaces per level
//    with ": " and every element on its own line.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tavrelo::json {

using Json = nlohmann::ordered_json;

enum class Layout {
    OneLine,   // {"a": 1, "b": [1, 2]}
    Indented,  // 2 spaces per level, no trailing newline
};

enum class NonAscii {
    AsIs,     // "Синий" stays UTF-8 text
    Escaped,  // "\u0421\u0438..." (surrogate pairs above U+FFFF)
};

struct WriteOptions {
    Layout layout = Layout::OneLine;
    NonAscii non_ascii = NonAscii::AsIs;
};

// The shortest text that reads back to `value`, in the agent's float form.
std::string format_number(double value);

// A JSON string literal (with the quotes) for UTF-8 `text`.
std::string quote(std::string_view text, NonAscii non_ascii = NonAscii::AsIs);

// The whole value as JSON text. Discarded values (nlohmann's placeholder)
// are written as null.
std::string dump(const Json& value, WriteOptions options = {});

inline std::string dump_one_line(const Json& value) {
    return dump(value, {Layout::OneLine});
}
inline std::string dump_indented(const Json& value) {
    return dump(value, {Layout::Indented});
}

}  // namespace tavrelo::json
