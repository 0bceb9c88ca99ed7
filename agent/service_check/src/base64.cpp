/*
 * Encodes bytes as padded base64 text: the loop turns each full group of three bytes into four
 * characters, and one or two bytes left over become a last group filled up with '='.
 */
#include <cstdint>

#include "service_check/pairing.hpp"

namespace tavrelo {

std::string base64_encode(std::string_view bytes) {
    // The standard alphabet of RFC 4648, table 1.
    constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups, which is the exact final length: 4 bytes give (4 + 2) / 3 * 4 = 8
    // characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group =
            (std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16U) |
            (std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8U) |
            std::uint32_t{static_cast<unsigned char>(bytes[i + 2])};
        out.push_back(kAlphabet[(group >> 18U) & 0x3FU]);
        out.push_back(kAlphabet[(group >> 12U) & 0x3FU]);
        out.push_back(kAlphabet[(group >> 6U) & 0x3FU]);
        out.push_back(kAlphabet[group & 0x3FU]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 0) {
        return out;
    }
    // The missing low bytes count as zero bits. A lone "M" (0x4D) makes the group 0x4D0000, whose
    // top sextets 19 and 16 give "TQ==".
    std::uint32_t group = std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16U;
    if (rest == 2) {
        group |= std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8U;
    }
    out.push_back(kAlphabet[(group >> 18U) & 0x3FU]);
    out.push_back(kAlphabet[(group >> 12U) & 0x3FU]);
    out.push_back(rest == 2 ? kAlphabet[(group >> 6U) & 0x3FU] : '=');
    out.push_back('=');
    return out;
}

}  // namespace tavrelo
