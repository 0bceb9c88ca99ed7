#pragma once
// ArtDmx packets as byte vectors, one UDP datagram each. Pure functions.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace artnet {

using Bytes = std::vector<std::uint8_t>;

// The ArtDmx packet carrying `data` (slot 0 first) for the 15-bit
// Port-Address `universe`: bits 0-7 go to SubUni, bits 8-14 to Net, higher
// bits are dropped (32768 is sent as 0). Sequence and Physical keep their low
// 8 bits. The data length is used as is (odd and > 512 allowed); more than
// 65535 bytes raise Error(InvalidInput).
Bytes build_artdmx_raw(std::int64_t universe, std::span<const std::uint8_t> data,
                       std::int64_t sequence = 1, std::int64_t physical = 0);

// Level i to slot i as an 8-bit value (see level_to_dmx8), then build_artdmx_raw.
Bytes build_artdmx(std::int64_t universe, std::span<const double> levels, std::int64_t sequence = 1,
                   std::int64_t physical = 0);

// Lower-case hexadecimal, two digits per byte, no separators.
std::string to_hex(std::span<const std::uint8_t> bytes);

}  // namespace artnet
