#pragma once
// A JSON reader for the files our own writers produce. Standard JSON, plus
// the bare tokens NaN, Infinity and -Infinity that our writers use for values
// that are not finite (measurement files, the console command's record);
// nlohmann's parser rejects those, which is why this reader exists.
//
//  * numbers: an integer that fits int64 (or uint64) stays an integer, any
//    other number becomes a double; a number too large for a double is an
//    error, one too small becomes 0;
//  * objects keep the order of their members; a repeated key keeps its first
//    position and takes the later value;
//  * strings are taken byte for byte (escapes decoded, surrogate pairs joined);
//  * leading and trailing white space is allowed, anything else after the
//    value is an error; nesting deeper than `kMaxDepth` is an error.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tavrelo/json_text.hpp"

namespace tavrelo::json {

// Deep enough for any file we write; shallow enough that a hostile file
// cannot exhaust the stack of the recursive reader.
inline constexpr int kMaxDepth = 512;

class ReadError : public std::runtime_error {
  public:
    enum class Kind {
        Syntax,   // the text is not JSON
        Range,    // a number too large for a double
        TooDeep,  // nesting beyond kMaxDepth
    };
    ReadError(Kind kind, std::size_t offset, const std::string& message)
        : std::runtime_error(message), kind_(kind), offset_(offset) {}
    Kind kind() const { return kind_; }
    // Byte offset in the text where reading stopped.
    std::size_t offset() const { return offset_; }

  private:
    Kind kind_;
    std::size_t offset_;
};

// The one JSON value in `text`; throws ReadError.
Json parse_lenient(std::string_view text);

// True when arrays and objects nest deeper than `limit` anywhere in `text`,
// counting brackets outside string literals only (the text need not be
// valid JSON). Parsed values are copied recursively, so outside input is
// checked with this before it is parsed: a few hundred thousand brackets
// would otherwise overflow the stack.
bool nests_deeper_than(std::string_view text, int limit);

}  // namespace tavrelo::json
