/*
 * Serialises ArtDmx packets by appending bytes in wire order, so the order of the push_back calls
 * is the layout. build_artdmx() turns levels into bytes and hands them to build_artdmx_raw(),
 * which checks the length before it writes the 18-byte header and the data. to_hex() is
 * independent of both and renders bytes as text.
 */
#include "artnet/packet.hpp"

#include <string>

#include "artnet/constants.hpp"
#include "artnet/error.hpp"
#include "artnet/level.hpp"

namespace artnet {

namespace {

// Masking lets out-of-range values wrap without an error: 256 gives 0, -1 gives 255.
std::uint8_t low_byte(std::int64_t value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}

}  // namespace

Bytes build_artdmx_raw(std::int64_t universe, std::span<const std::uint8_t> data,
                       std::int64_t sequence, std::int64_t physical) {
    if (data.size() > MAX_DATA_SIZE) {
        throw Error(ErrorKind::InvalidInput, "ArtDmx data of " + std::to_string(data.size()) +
                                                 " bytes exceeds the 65535 the Length field holds");
    }
    Bytes packet;
    packet.reserve(HEADER_SIZE + data.size());
    // The string_view leaves out the literal's NUL, so the terminator is appended separately.
    for (char c : std::string_view("Art-Net"))
        packet.push_back(static_cast<std::uint8_t>(c));
    packet.push_back(0);                    // ID terminator
    packet.push_back(low_byte(OP_OUTPUT));  // OpCode, little-endian
    packet.push_back(low_byte(OP_OUTPUT >> 8));
    packet.push_back(low_byte(PROTOCOL_VERSION >> 8));  // ProtVer, big-endian
    packet.push_back(low_byte(PROTOCOL_VERSION));
    packet.push_back(low_byte(sequence));
    packet.push_back(low_byte(physical));
    // Universe 300 is 0x012C: SubUni becomes 0x2C and Net becomes 1.
    packet.push_back(low_byte(universe));              // SubUni: Port-Address bits 0-7
    packet.push_back(low_byte(universe >> 8) & 0x7F);  // Net: Port-Address bits 8-14
    const auto length = static_cast<std::int64_t>(data.size());
    packet.push_back(low_byte(length >> 8));  // Length, big-endian
    packet.push_back(low_byte(length));
    packet.insert(packet.end(), data.begin(), data.end());
    return packet;
}

Bytes build_artdmx(std::int64_t universe, std::span<const double> levels, std::int64_t sequence,
                   std::int64_t physical) {
    Bytes data;
    data.reserve(levels.size());
    for (double level : levels)
        data.push_back(level_to_dmx8(level));
    return build_artdmx_raw(universe, data, sequence, physical);
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        // High nibble first, so 10 becomes "0a" and keeps its two digits.
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 0x0F]);
    }
    return text;
}

}  // namespace artnet
