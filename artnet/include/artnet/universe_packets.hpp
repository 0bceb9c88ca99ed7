#pragma once
// A channel mapping with levels, grouped into one ArtDmx packet per universe.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <tavrelo/json_text.hpp>

#include "artnet/packet.hpp"

namespace artnet {

using Json = tavrelo::json::Json;

enum class ChannelMode {
    Bit8,   // one slot
    Bit16,  // coarse byte at `address`, fine byte at `address` + 1
};

// One mapped channel with its level, already read from its outside form.
struct ChannelLevel {
    std::int64_t universe = 0;
    std::int64_t address = 0;  // zero-based data slot; slot 0 is the first Data byte
    double level = 0.0;        // clamped by the builder
    ChannelMode mode = ChannelMode::Bit8;
};

struct SlotValue {
    std::int64_t address = 0;
    std::uint8_t value = 0;

    friend bool operator==(const SlotValue&, const SlotValue&) = default;
};

struct UniversePacket {
    std::int64_t universe = 0;
    Bytes data;                           // the Data field
    Bytes packet;                         // the complete ArtDmx packet
    std::vector<std::int64_t> addresses;  // slots set by the mapping, ascending
    std::vector<SlotValue> values;        // the byte written to each of them
};

// One packet per universe, ascending by universe. A slot written twice keeps
// the byte of the channel listed last. The data runs from slot 0 to the
// highest slot written (unwritten slots 0); negative slots are reported in
// `addresses`/`values` but lie outside the data. A slot of 65535 or more
// raises Error(InvalidInput): the Length field cannot express it.
std::vector<UniversePacket> build_universe_packets(std::span<const ChannelLevel> channels);

// The same from the outside form: `mapping` a list of objects with
// `channel_id` (string), `universe` and `address` (numbers, truncated toward
// zero) and an optional `mode` ("16bit", else 8 bit); `levels` an object from
// channel ids to numbers, a missing id meaning 0. Anything else raises
// Error(InvalidInput) and nothing is built.
std::vector<UniversePacket> build_universe_packets(const Json& mapping, const Json& levels);

// `entry[field]` as an integer, a fraction truncated toward zero; raises
// Error(InvalidInput) when it is missing, not a number, or beyond 64 bits.
std::int64_t mapping_integer(const Json& entry, std::string_view field);

}  // namespace artnet
