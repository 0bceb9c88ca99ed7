/*
 * Turns channel levels into one ArtDmx packet per universe. A JSON mapping and its levels are
 * first checked and read into ChannelLevel values, then take the same path as channels passed
 * directly: each is written into a sorted slot table for its universe, and each table becomes a
 * record with its data and packet. Bad input throws an InvalidInput error, and no partial result
 * is returned.
 */
#include "artnet/universe_packets.hpp"

#include <cmath>
#include <map>
#include <string>

#include "artnet/constants.hpp"
#include "artnet/error.hpp"
#include "artnet/level.hpp"

namespace artnet {

namespace {

[[noreturn]] void reject(const std::string& message) {
    throw Error(ErrorKind::InvalidInput, message);
}

using SlotTable = std::map<std::int64_t, std::uint8_t>;

// A later channel overwrites slots written by an earlier one. A 16-bit level takes two slots, high
// byte first: 0.5 gives 32768, so 0x80 goes to the address and 0x00 to the next slot.
void write_channel(SlotTable& slots, const ChannelLevel& channel) {
    if (channel.mode == ChannelMode::Bit16) {
        const std::uint16_t value = level_to_dmx16(channel.level);
        slots[channel.address] = static_cast<std::uint8_t>(value >> 8);
        slots[channel.address + 1] = static_cast<std::uint8_t>(value & 0xFF);
    } else {
        slots[channel.address] = level_to_dmx8(channel.level);
    }
}

UniversePacket make_record(std::int64_t universe, const SlotTable& slots) {
    UniversePacket record;
    record.universe = universe;
    // The table must not be empty. The map is sorted by slot, so its last key is the highest.
    const std::int64_t highest = slots.rbegin()->first;
    if (highest >= static_cast<std::int64_t>(MAX_DATA_SIZE)) {
        reject("slot " + std::to_string(highest) + " of universe " + std::to_string(universe) +
               " is beyond the 65535 data bytes an ArtDmx packet holds");
    }
    // Slots without a channel stay 0. If the only slot is -3, highest + 1 is -2 and the data is
    // empty.
    record.data.assign(static_cast<std::size_t>(std::max<std::int64_t>(highest + 1, 0)), 0);
    for (const auto& [slot, value] : slots) {
        record.addresses.push_back(slot);
        record.values.push_back({slot, value});
        // A negative slot is still listed in addresses and values, but has no place in the data.
        if (slot >= 0)
            record.data[static_cast<std::size_t>(slot)] = value;
    }
    record.packet = build_artdmx_raw(universe, record.data);
    return record;
}

double level_of(const Json& levels, const std::string& channel_id) {
    // A channel without a level counts as 0.0; a level that is present but not a number is an
    // error.
    const auto found = levels.find(channel_id);
    if (found == levels.end())
        return 0.0;
    if (!found->is_number())
        reject("level of channel '" + channel_id + "' must be a number");
    return found->get<double>();
}

ChannelLevel read_entry(const Json& entry, const Json& levels) {
    if (!entry.is_object())
        reject("mapping entry must be an object");
    ChannelLevel channel;
    channel.universe = mapping_integer(entry, "universe");
    channel.address = mapping_integer(entry, "address");
    const auto id = entry.find("channel_id");
    if (id != entry.end()) {
        if (!id->is_string())
            reject("channel_id must be a string");
        channel.level = level_of(levels, id->get<std::string>());
    }
    const auto mode = entry.find("mode");
    // Any other mode, even one that is not a string, leaves the default of ChannelLevel in place.
    if (mode != entry.end() && mode->is_string() && mode->get<std::string>() == "16bit") {
        channel.mode = ChannelMode::Bit16;
    }
    return channel;
}

}  // namespace

std::int64_t mapping_integer(const Json& entry, std::string_view field) {
    const std::string name(field);
    const auto found = entry.find(name);
    if (found == entry.end() || !found->is_number())
        reject(name + " must be a number");
    if (found->is_number_integer()) {
        // Integers above INT64_MAX are stored as unsigned and would not fit the signed result.
        if (found->is_number_unsigned() &&
            found->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
            reject(name + " is out of range");
        }
        return found->get<std::int64_t>();
    }
    // Fractions are cut toward zero: 2.9 gives 2 and -0.5 gives 0. The range is checked before the
    // cast, which is undefined for values that do not fit.
    const double value = std::trunc(found->get<double>());
    // int64 holds [-2^63, 2^63); NaN and the infinities fail the test too.
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) {
        reject(name + " is out of range");
    }
    return static_cast<std::int64_t>(value);
}

std::vector<UniversePacket> build_universe_packets(std::span<const ChannelLevel> channels) {
    std::map<std::int64_t, SlotTable> universes;
    for (const ChannelLevel& channel : channels) {
        // The second slot of a 16-bit channel is address + 1, which would overflow here, before
        // make_record could check the range.
        if (channel.address == INT64_MAX && channel.mode == ChannelMode::Bit16) {
            reject("slot beyond the 65535 data bytes an ArtDmx packet holds");
        }
        // operator[] creates the table on first use and write_channel fills it at once, so
        // make_record never gets an empty one. Records come out in ascending universe order.
        write_channel(universes[channel.universe], channel);
    }
    std::vector<UniversePacket> records;
    records.reserve(universes.size());
    for (const auto& [universe, slots] : universes)
        records.push_back(make_record(universe, slots));
    return records;
}

std::vector<UniversePacket> build_universe_packets(const Json& mapping, const Json& levels) {
    if (!mapping.is_array())
        reject("mapping must be a list");
    if (!levels.is_object())
        reject("levels must be an object of channel ids");
    std::vector<ChannelLevel> channels;
    channels.reserve(mapping.size());
    // The whole mapping is read before any packet is built, so one bad entry rejects it all. An
    // empty list gives no records.
    for (const Json& entry : mapping)
        channels.push_back(read_entry(entry, levels));
    return build_universe_packets(channels);
}

}  // namespace artnet
