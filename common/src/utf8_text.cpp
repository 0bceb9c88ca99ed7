#include "tavrelo/utf8_text.hpp"

#include <cstdint>

namespace tavrelo {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// Length of the well-formed sequence at `i`, or 0 when it is ill-formed; in
// that case `consumed` is the length of its maximal ill-formed prefix
// (at least 1). Ranges per the Unicode Standard, table 3-7.
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& consumed) {
    const auto b0 = static_cast<std::uint8_t>(s[i]);
    consumed = 1;
    if (b0 < 0x80)
        return 1;
    std::size_t len = 0;
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0)
            lo = 0xA0;  // no overlong forms
        if (b0 == 0xED)
            hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0)
            lo = 0x90;  // no overlong forms
        if (b0 == 0xF4)
            hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    for (std::size_t k = 1; k < len; ++k) {
        if (i + k >= s.size())
            return 0;
        const auto b = static_cast<std::uint8_t>(s[i + k]);
        if (b < lo || b > hi)
            return 0;
        lo = 0x80;
        hi = 0xBF;
        consumed = k + 1;
    }
    return len;
}

}  // namespace

std::string repair_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t consumed = 0;
        const std::size_t len = sequence_length(bytes, i, consumed);
        if (len == 0) {
            out += kReplacement;
            i += consumed;
        } else {
            out.append(bytes.substr(i, len));
            i += len;
        }
    }
    return out;
}

std::string cut_code_points(std::string_view text, std::size_t max_chars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes (10xxxxxx) belong to the character before them.
        if ((static_cast<std::uint8_t>(text[i]) & 0xC0) == 0x80)
            continue;
        if (chars == max_chars)
            return std::string(text.substr(0, i));
        ++chars;
    }
    return std::string(text);
}

std::string cut_to_bytes(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes)
        return std::string(text);
    std::size_t end = max_bytes;
    // Back to the first byte of the character the cut would split.
    while (end > 0 && (static_cast<std::uint8_t>(text[end]) & 0xC0) == 0x80)
        --end;
    return std::string(text.substr(0, end));
}

std::string path_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::filesystem::path path_from_text(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace tavrelo
