/*
 * Makes, prints and reads 16-byte source identifiers. cid_text() and cid_from_text() agree on the
 * layout, so text made from any CID but the all-zero one reads back as the same bytes.
 */
#include "sacn/cid.hpp"

#include <random>

namespace sacn {
namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool hyphen_at(std::size_t i) {
    return i == 8 || i == 13 || i == 18 || i == 23;
}

}  // namespace

Cid make_cid() {
    std::random_device entropy;
    std::uniform_int_distribution<int> byte(0, 255);
    Cid cid{};
    for (std::uint8_t& b : cid)
        b = static_cast<std::uint8_t>(byte(entropy));
    // Replaces the high nibble and keeps the random low one: 0xAB becomes 0x4B.
    cid[6] = static_cast<std::uint8_t>((cid[6] & 0x0F) | 0x40);  // version 4
    // Replaces the top two bits: 0xFF becomes 0xBF.
    cid[8] = static_cast<std::uint8_t>((cid[8] & 0x3F) | 0x80);  // variant 1
    return cid;
}

std::string cid_text(const Cid& cid) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < cid.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += kHex[cid[i] >> 4];
        text += kHex[cid[i] & 0x0F];
    }
    return text;
}

std::optional<Cid> cid_from_text(std::string_view text) {
    // With four positions taken by hyphens, 36 characters leave exactly 32 digits, so nibble / 2
    // stays within the 16 bytes.
    if (text.size() != 36)
        return std::nullopt;
    Cid cid{};
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (hyphen_at(i)) {
            if (text[i] != '-')
                return std::nullopt;
            continue;
        }
        const int digit = hex_digit(text[i]);
        if (digit < 0)
            return std::nullopt;
        std::uint8_t& b = cid[nibble / 2];
        // The high digit comes first: "4f" stores 0x40, then ORs in 0x0F.
        b = static_cast<std::uint8_t>(nibble % 2 == 0 ? digit << 4 : b | digit);
        ++nibble;
    }
    if (cid == Cid{})
        return std::nullopt;
    return cid;
}

}  // namespace sacn
