#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace tavrelo {

// Failure texts from the checks and the pairing request are shown to the
// operator in one line; they are cut to this many characters.
inline constexpr std::size_t kFailureTextChars = 120;

// The first `max_chars` characters (Unicode code points of UTF-8 text, not
// bytes) of `text`; a multi-byte character is never split.
std::string cut_chars(std::string_view text, std::size_t max_chars = kFailureTextChars);

}  // namespace tavrelo
