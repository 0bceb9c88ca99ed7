/*
 * Turns a Json value into text, compact or indented, with floats written as Python's repr writes
 * them. dump() starts a Writer at depth 0, which walks the value recursively and appends to one
 * string that is moved out at the end. Strings are decoded as UTF-8 and encoded again with
 * escapes, bad bytes becoming U+FFFD. Floats are reduced to their shortest digits and an exponent,
 * then laid out in fixed or exponent form.
 */
#include "tavrelo/json_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace tavrelo::json {
namespace {

// Python's float repr switches to exponent form outside [1e-4, 1e16); the
// agent's peers were written against that form, so we keep it exactly.
constexpr int kLowestFixedExponent = -4;
// The first exponent that leaves fixed form: 1e15 is written 1000000000000000.0, but 1e16 is
// written 1e+16.
constexpr int kFirstExponentForm = 16;

// The exponent belongs to the first digit: 1234.5 is held as "12345" with exponent 3.
struct Decimal {
    std::string digits;  // significant digits, no leading zeros
    int exponent = 0;    // value = 0.d1d2d3... * 10^(exponent + 1)
    bool negative = false;
};

// Needs a finite value, as the text is split at its 'e'. Without a precision, to_chars gives the
// fewest digits that read back as the same double: 0.1 comes as 1e-01, so digits "1" and exponent
// -1.
Decimal shortest_decimal(double value) {
    std::array<char, 64> buf{};
    auto [end, ec] =
        std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
    std::string_view text(buf.data(), static_cast<std::size_t>(end - buf.data()));
    Decimal d;
    if (!text.empty() && text.front() == '-') {
        d.negative = true;
        text.remove_prefix(1);
    }
    const auto e_pos = text.find('e');
    for (char c : text.substr(0, e_pos)) {
        if (c != '.')
            d.digits.push_back(c);
    }
    std::string_view exp_text = text.substr(e_pos + 1);
    // from_chars refuses a leading plus sign and would leave the exponent at 0.
    if (!exp_text.empty() && exp_text.front() == '+')
        exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), d.exponent);
    while (d.digits.size() > 1 && d.digits.back() == '0')
        d.digits.pop_back();
    return d;
}

// Leaves the sign to format_number. Digits "12" give 0.00012 with exponent -4 and 1200.0 with
// exponent 3, while "12345" with exponent 3 is split into 1234.5. The ".0" keeps a whole float
// from reading back as an integer.
std::string fixed_form(const Decimal& d) {
    std::string out;
    const int n = static_cast<int>(d.digits.size());
    if (d.exponent < 0) {
        out = "0.";
        out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
        out += d.digits;
    } else if (d.exponent + 1 >= n) {
        out = d.digits;
        out.append(static_cast<std::size_t>(d.exponent + 1 - n), '0');
        out += ".0";
    } else {
        out = d.digits.substr(0, static_cast<std::size_t>(d.exponent + 1));
        out += '.';
        out += d.digits.substr(static_cast<std::size_t>(d.exponent + 1));
    }
    return out;
}

// The exponent has a sign and at least two digits, and a single digit gets no point: 1e-05,
// 1.5e+16.
std::string exponent_form(const Decimal& d) {
    std::string out(1, d.digits.front());
    if (d.digits.size() > 1) {
        out += '.';
        out += d.digits.substr(1);
    }
    out += d.exponent < 0 ? "e-" : "e+";
    const int magnitude = d.exponent < 0 ? -d.exponent : d.exponent;
    if (magnitude < 10)
        out += '0';
    out += std::to_string(magnitude);
    return out;
}

void append_hex4(std::string& out, std::uint32_t unit) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += kHex[(unit >> shift) & 0xF];
}

// Decodes one UTF-8 sequence at `text[i]`; returns the code point and the
// number of bytes, or {U+FFFD, 1} for a byte that starts no valid sequence.
std::pair<std::uint32_t, std::size_t> decode_utf8(std::string_view text, std::size_t i) {
    constexpr std::pair<std::uint32_t, std::size_t> kInvalid{0xFFFD, 1};
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80)
        return {b0, 1};
    std::size_t len = 0;
    std::uint32_t cp = 0;
    std::uint32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1Fu, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0Fu, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07u, min = 0x10000;
    } else {
        return kInvalid;
    }
    // Checked before the loop, so a sequence cut off by the end is never read past it.
    if (i + len > text.size())
        return kInvalid;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        // Only the lead byte is given up, so the byte that broke the sequence is decoded afresh
        // and a valid character there is kept.
        if ((b & 0xC0) != 0x80)
            return kInvalid;
        cp = (cp << 6) | (b & 0x3Fu);
    }
    // Well-formed bytes can still hold a bad code: min refuses overlong forms such as C0 80, which
    // decodes to 0 but needs one byte. Surrogates and codes past U+10FFFF are refused too.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return kInvalid;
    return {cp, len};
}

void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void append_quoted(std::string& out, std::string_view text, NonAscii non_ascii) {
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const auto [cp, len] = decode_utf8(text, i);
        // Must advance before the switch, whose cases continue the loop directly.
        i += len;
        switch (cp) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\b':
                out += "\\b";
                continue;
            case '\f':
                out += "\\f";
                continue;
            default:
                break;
        }
        if (cp < 0x20) {
            append_hex4(out, cp);
        } else if (non_ascii == NonAscii::Escaped && cp >= 0x7F) {
            if (cp >= 0x10000) {
                const std::uint32_t v = cp - 0x10000;
                append_hex4(out, 0xD800 | (v >> 10));
                append_hex4(out, 0xDC00 | (v & 0x3FF));
            } else {
                append_hex4(out, cp);
            }
        } else {
            append_utf8(out, cp);
        }
    }
    out += '"';
}

class Writer {
  public:
    explicit Writer(WriteOptions options) : options_(options) {}

    void write(const Json& value, int depth) {
        switch (value.type()) {
            case Json::value_t::object:
                write_object(value, depth);
                break;
            case Json::value_t::array:
                write_array(value, depth);
                break;
            case Json::value_t::string:
                append_quoted(out_, value.get_ref<const std::string&>(), options_.non_ascii);
                break;
            case Json::value_t::boolean:
                out_ += value.get<bool>() ? "true" : "false";
                break;
            case Json::value_t::number_integer:
                out_ += std::to_string(value.get<std::int64_t>());
                break;
            case Json::value_t::number_unsigned:
                out_ += std::to_string(value.get<std::uint64_t>());
                break;
            case Json::value_t::number_float:
                out_ += format_number(value.get<double>());
                break;
            // None of these has a JSON form of its own except null, so binary data is not kept.
            case Json::value_t::null:
            case Json::value_t::binary:
            case Json::value_t::discarded:
                out_ += "null";
                break;
        }
    }

    // Moves the text out, so this must be the last call on a Writer.
    std::string take() { return std::move(out_); }

  private:
    void write_object(const Json& value, int depth) {
        if (value.empty()) {
            out_ += "{}";
            return;
        }
        out_ += '{';
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            separator(first, depth + 1);
            append_quoted(out_, key, options_.non_ascii);
            out_ += ": ";
            write(member, depth + 1);
        }
        close(depth, '}');
    }

    void write_array(const Json& value, int depth) {
        if (value.empty()) {
            out_ += "[]";
            return;
        }
        out_ += '[';
        bool first = true;
        for (const auto& element : value) {
            separator(first, depth + 1);
            write(element, depth + 1);
        }
        close(depth, ']');
    }

    // Called before each element. The indented layout needs a line break even before the first
    // one, the compact layout only a ", " between elements.
    void separator(bool& first, int depth) {
        if (options_.layout == Layout::Indented) {
            out_ += first ? "\n" : ",\n";
            indent(depth);
        } else if (!first) {
            out_ += ", ";
        }
        first = false;
    }

    // Takes the container's own depth, one less than its elements have, so the bracket lines up
    // with the line that opened it.
    void close(int depth, char bracket) {
        if (options_.layout == Layout::Indented) {
            out_ += '\n';
            indent(depth);
        }
        out_ += bracket;
    }

    void indent(int depth) { out_.append(static_cast<std::size_t>(depth) * 2, ' '); }

    WriteOptions options_;
    std::string out_;
};

}  // namespace

// NaN and the infinities are handled first because shortest_decimal cannot split them;
// parse_lenient reads these words back. Zero keeps its sign.
std::string format_number(double value) {
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "Infinity" : "-Infinity";
    if (value == 0.0)
        return std::signbit(value) ? "-0.0" : "0.0";
    const Decimal d = shortest_decimal(value);
    std::string body = (d.exponent >= kLowestFixedExponent && d.exponent < kFirstExponentForm)
                           ? fixed_form(d)
                           : exponent_form(d);
    return d.negative ? "-" + body : body;
}

std::string quote(std::string_view text, NonAscii non_ascii) {
    std::string out;
    // Room for the text and its two quotes; escapes can still make the string grow.
    out.reserve(text.size() + 2);
    append_quoted(out, text, non_ascii);
    return out;
}

std::string dump(const Json& value, WriteOptions options) {
    Writer writer(options);
    writer.write(value, 0);
    return writer.take();
}

}  // namespace tavrelo::json
