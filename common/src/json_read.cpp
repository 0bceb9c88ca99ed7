/*
 * Parses one JSON text into a Json value by recursive descent, also accepting the bare words NaN,
 * Infinity and -Infinity. A Reader holds the text and one shared position; document() lets
 * read_value pick the method for the next character, then insists that only space is left. Objects
 * and arrays call back into read_value with a greater depth. Syntax, depth and range errors throw
 * ReadError with the current offset, so no partial value is returned. A separate scan measures
 * bracket nesting without building anything.
 */
#include "tavrelo/json_read.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

namespace tavrelo::json {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The text is only viewed, so it must outlive the Reader. pos_ never passes the end of the text;
// the size subtraction in read_hex4 and the substr in consume_word depend on that.
class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    Json document() {
        skip_space();
        Json value = read_value(0);
        skip_space();
        if (pos_ != text_.size()) {
            fail("unexpected text after the JSON value");
        }
        return value;
    }

  private:
    // Reports wherever pos_ stands, so read_string steps back over a bad character before calling
    // this.
    [[noreturn]] void fail(const std::string& what,
                           ReadError::Kind kind = ReadError::Kind::Syntax) const {
        throw ReadError(kind, pos_, "JSON: " + what + " at offset " + std::to_string(pos_));
    }

    bool at_end() const { return pos_ >= text_.size(); }
    // The '\0' at the end matches no token, so callers can compare without a bounds check. A real
    // zero byte looks the same, so at_end() decides where the two must differ.
    char peek() const { return at_end() ? '\0' : text_[pos_]; }

    void skip_space() {
        while (!at_end()) {
            const char c = text_[pos_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
                return;
            }
            ++pos_;
        }
    }

    // Moves only on a full match, so "-5" is still whole for read_number after "-Infinity" was
    // tried. What follows the word is not checked: in "nullx" the x is left for the caller to
    // refuse.
    bool consume_word(std::string_view word) {
        if (text_.substr(pos_, word.size()) == word) {
            pos_ += word.size();
            return true;
        }
        return false;
    }

    void expect(char c) {
        if (peek() != c) {
            fail(std::string("expected '") + c + "'");
        }
        ++pos_;
    }

    // Callers skip space first, since a space here would be an unexpected character. The depth
    // check bounds the recursion, and scalars count as a level too: with a limit of 2, [[]] would
    // pass but [[1]] would fail at the 1, which has depth 2.
    Json read_value(int depth) {
        if (depth >= kMaxDepth) {
            fail("nesting too deep", ReadError::Kind::TooDeep);
        }
        switch (peek()) {
            case '{':
                return read_object(depth);
            case '[':
                return read_array(depth);
            case '"':
                return Json(read_string());
            case 't':
                return read_word("true", Json(true));
            case 'f':
                return read_word("false", Json(false));
            case 'n':
                return read_word("null", Json(nullptr));
            case 'N':
                return read_word("NaN", Json(std::numeric_limits<double>::quiet_NaN()));
            case 'I':
                return read_word("Infinity", Json(std::numeric_limits<double>::infinity()));
            case '-':
                if (consume_word("-Infinity")) {
                    return Json(-std::numeric_limits<double>::infinity());
                }
                return read_number();
            default:
                if (is_digit(peek())) {
                    return read_number();
                }
                fail(at_end() ? "unexpected end of text" : "unexpected character");
        }
    }

    Json read_word(std::string_view word, Json value) {
        if (!consume_word(word)) {
            fail("unknown literal");
        }
        return value;
    }

    Json read_object(int depth) {
        expect('{');
        Json object = Json::object();
        skip_space();
        if (peek() == '}') {
            ++pos_;
            return object;
        }
        for (;;) {
            skip_space();
            // Reached again after each comma, so a trailing comma as in {"a":1,} fails here.
            if (peek() != '"') {
                fail("expected a member name");
            }
            std::string key = read_string();
            skip_space();
            expect(':');
            skip_space();
            // A repeated key overwrites the earlier member, so the last one wins.
            object[key] = read_value(depth + 1);
            skip_space();
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            expect('}');
            return object;
        }
    }

    Json read_array(int depth) {
        expect('[');
        Json array = Json::array();
        skip_space();
        if (peek() == ']') {
            ++pos_;
            return array;
        }
        for (;;) {
            skip_space();
            // For [1,] this call fails, as it finds ']' where a value should start.
            array.push_back(read_value(depth + 1));
            skip_space();
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            expect(']');
            return array;
        }
    }

    unsigned read_hex4() {
        if (text_.size() - pos_ < 4) {
            fail("truncated \\u escape");
        }
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[pos_++];
            code <<= 4;
            if (is_digit(c)) {
                code |= static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                code |= static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                code |= static_cast<unsigned>(c - 'A' + 10);
            } else {
                fail("bad hex digit in \\u escape");
            }
        }
        return code;
    }

    // The lead byte marks the length and each later byte carries six bits: U+00E9 becomes C3 A9.
    // Surrogates must be joined or refused before this, as they are not checked here.
    static void append_utf8(std::string& out, unsigned code) {
        auto byte = [&out](unsigned b) { out.push_back(static_cast<char>(b)); };
        if (code < 0x80) {
            byte(code);
        } else if (code < 0x800) {
            byte(0xC0 | (code >> 6));
            byte(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            byte(0xE0 | (code >> 12));
            byte(0x80 | ((code >> 6) & 0x3F));
            byte(0x80 | (code & 0x3F));
        } else {
            byte(0xF0 | (code >> 18));
            byte(0x80 | ((code >> 12) & 0x3F));
            byte(0x80 | ((code >> 6) & 0x3F));
            byte(0x80 | (code & 0x3F));
        }
    }

    // \uXXXX, joining a surrogate pair; a lone surrogate is an error (it
    // has no UTF-8 form).
    unsigned read_unicode_escape() {
        const unsigned first = read_hex4();
        if (first >= 0xDC00 && first <= 0xDFFF) {
            fail("lone low surrogate");
        }
        if (first < 0xD800 || first > 0xDBFF) {
            return first;
        }
        if (!consume_word("\\u")) {
            fail("high surrogate without its low half");
        }
        const unsigned second = read_hex4();
        if (second < 0xDC00 || second > 0xDFFF) {
            fail("high surrogate without its low half");
        }
        // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        return 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
    }

    // Returns the contents with escapes decoded and the quotes removed. Other bytes from 0x20 up
    // are copied as they are, without a check that they form UTF-8.
    std::string read_string() {
        expect('"');
        std::string out;
        for (;;) {
            if (at_end()) {
                fail("unterminated string");
            }
            const char c = text_[pos_++];
            if (c == '"') {
                return out;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                --pos_;
                fail("control character in string");
            }
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (at_end()) {
                fail("unterminated string");
            }
            const char e = text_[pos_++];
            switch (e) {
                case '"':
                    out.push_back('"');
                    break;
                case '\\':
                    out.push_back('\\');
                    break;
                case '/':
                    out.push_back('/');
                    break;
                case 'b':
                    out.push_back('\b');
                    break;
                case 'f':
                    out.push_back('\f');
                    break;
                case 'n':
                    out.push_back('\n');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'u':
                    append_utf8(out, read_unicode_escape());
                    break;
                default:
                    --pos_;
                    fail("bad escape in string");
            }
        }
    }

    void read_digits() {
        if (!is_digit(peek())) {
            fail("expected a digit");
        }
        while (is_digit(peek())) {
            ++pos_;
        }
    }

    Json read_number() {
        const std::size_t start = pos_;
        if (peek() == '-') {
            ++pos_;
        }
        // A leading zero stands alone: in "012" the number ends after the 0, and the caller
        // refuses the rest.
        if (peek() == '0') {
            ++pos_;
        } else {
            read_digits();
        }
        bool integral = true;
        if (peek() == '.') {
            ++pos_;
            read_digits();
            integral = false;
        }
        std::size_t exponent_at = 0;
        if (peek() == 'e' || peek() == 'E') {
            ++pos_;
            exponent_at = pos_;
            if (peek() == '+' || peek() == '-') {
                ++pos_;
            }
            read_digits();
            integral = false;
        }
        const char* first = text_.data() + start;
        const char* last = text_.data() + pos_;
        // Negative integers are read as int64 and the others as uint64. One that does not fit,
        // such as 18446744073709551616, falls through and becomes a double. A fraction or exponent
        // gives a double even for a whole value, so 1 and 1.0 keep different types.
        if (integral) {
            if (*first == '-') {
                std::int64_t value = 0;
                if (std::from_chars(first, last, value).ec == std::errc()) {
                    return Json(value);
                }
            } else {
                std::uint64_t value = 0;
                if (std::from_chars(first, last, value).ec == std::errc()) {
                    return Json(value);
                }
            }
        }
        double value = 0.0;
        const auto result = std::from_chars(first, last, value);
        // from_chars gives the same error for too large and too small, so the text itself is
        // examined: 1e-400 becomes 0.0 and -1e-400 becomes -0.0, while 1e400 is refused.
        if (result.ec == std::errc::result_out_of_range) {
            if (magnitude_below_one(start, exponent_at)) {
                return Json(*first == '-' ? -0.0 : 0.0);
            }
            fail("number out of range", ReadError::Kind::Range);
        }
        return Json(value);
    }

    // Whether the number text at `start` (exponent digits from
    // `exponent_at`, or 0 without one) is below 1 in magnitude: that is the
    // underflow case of an out-of-range conversion, the rest are overflows.
    bool magnitude_below_one(std::size_t start, std::size_t exponent_at) const {
        long integer_digits = 0;  // mantissa digits before the point
        long first_nonzero = -1;  // index of the first non-zero mantissa digit
        long index = 0;
        bool after_point = false;
        // Stops before the e. Without an exponent, 0 - 1 wraps to the largest size_t, which p
        // never reaches, so the loop runs to pos_.
        for (std::size_t p = start; p < pos_ && p != exponent_at - 1; ++p) {
            const char c = text_[p];
            if (c == '.') {
                after_point = true;
            } else if (is_digit(c)) {
                if (!after_point) {
                    ++integer_digits;
                }
                if (first_nonzero < 0 && c != '0') {
                    first_nonzero = index;
                }
                ++index;
            }
        }
        if (first_nonzero < 0) {
            return true;
        }
        // The value is d.ddd x 10^(integer_digits - 1 - first_nonzero + e).
        long e = 0;
        if (exponent_at != 0) {
            const bool negative = text_[exponent_at] == '-';
            // from_chars accepts no plus sign; a minus is skipped too, so that e is read as a
            // magnitude and gets its sign after the clamp.
            const std::size_t digits =
                exponent_at + ((negative || text_[exponent_at] == '+') ? 1 : 0);
            if (std::from_chars(text_.data() + digits, text_.data() + pos_, e).ec != std::errc()) {
                return negative;  // an exponent beyond `long`: its sign decides
            }
            // Beyond a billion decimal places only the sign matters; the
            // clamp keeps the sum below from overflowing.
            e = std::min(e, 1000000000L);
            e = negative ? -e : e;
        }
        // For 0.001e-400 there is 1 integer digit and the first non-zero digit has index 3: 1 - 1
        // - 3 - 400 = -403, an underflow. For 1e400 the sum is 400, an overflow.
        return integer_digits - 1 - first_nonzero + e < 0;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

Json parse_lenient(std::string_view text) {
    return Reader(text).document();
}

// Counts open brackets outside strings in one pass without recursion, so deep text costs no stack.
// It does not check that the text is valid or that bracket kinds match. With a limit of 2, "[["
// gives false and "[[[" gives true at the third bracket.
bool nests_deeper_than(std::string_view text, int limit) {
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            // The character after a backslash is passed over, so an escaped quote does not end the
            // string.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

}  // namespace tavrelo::json
