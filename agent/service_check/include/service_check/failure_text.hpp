#pragma once
#include <cstddef>

namespace tavrelo {

// Failure texts from the checks and the pairing request are shown to the
// operator in one line; they are cut to this many characters (code points,
// see tavrelo/utf8_text.hpp).
inline constexpr std::size_t kFailureTextChars = 120;

}  // namespace tavrelo
