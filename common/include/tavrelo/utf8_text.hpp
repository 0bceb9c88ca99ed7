#pragma once
// UTF-8 helpers for text that comes from outside (the wire, a device, a
// file) or goes to the operator in one line.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavrelo {

// `bytes` as valid UTF-8: every maximal ill-formed subsequence (Unicode's
// "best practice" for U+FFFD substitution, also what WHATWG and Python do)
// becomes one U+FFFD.
std::string repair_utf8(std::string_view bytes);

// The first `max_chars` code points of valid UTF-8 `text` (all of it when
// shorter); never splits a character.
std::string cut_code_points(std::string_view text, std::size_t max_chars);
// The longest start of valid UTF-8 `text` that fits in `max_bytes` bytes
// (a fixed field on the wire); never splits a character.
std::string cut_to_bytes(std::string_view text, std::size_t max_bytes);

// `path` as UTF-8 text on every system: path::string() gives the ANSI code
// page on Windows, where a user name in Cyrillic then comes out garbled.
std::string path_text(const std::filesystem::path& path);
// The path that UTF-8 `text` names, on every system (the reverse).
std::filesystem::path path_from_text(std::string_view text);

}  // namespace tavrelo
