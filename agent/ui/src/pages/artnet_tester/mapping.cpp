/*
 * Converts the tester's JSON mapping into stream slots, journal lines and row texts, and a
 * command's channels back into JSON. Members are read through entry_text and entry_integer, which
 * answer with a given text or -1 when a member is absent. slot_of holds the one range check, and
 * the slot list, the warning lines and the row text all rely on it, so they agree on what is
 * sendable. No state is kept between calls; set_universe alone changes its argument.
 */
#include "mapping.hpp"

namespace tavrelo::artnet_mapping {

using artnet_out::CommandChannel;

std::string entry_text(const config::Json& entry, const char* key, const char* missing) {
    if (!entry.is_object() || !entry.contains(key))
        return missing;
    const config::Json& value = entry.at(key);
    return value.is_string() ? value.get<std::string>() : json::dump_one_line(value);
}

std::int64_t entry_integer(const config::Json& entry, const char* key) {
    if (!entry.is_object() || !entry.contains(key))
        return -1;
    // -1 lies below both valid ranges, so slot_of turns a missing or non-numeric member away
    // without a separate flag.
    return artnet_out::whole_number(entry.at(key)).value_or(-1);
}

StreamSlot slot_of(const config::Json& entry) {
    const std::int64_t universe = entry_integer(entry, "universe");
    const std::int64_t address = entry_integer(entry, "address");
    if (universe < 0 || universe > artnet_out::kMaxUniverse || address < artnet_out::kFirstAddress ||
        address > artnet_out::kLastAddress)
        return {};
    // Address 1 becomes slot 0 and address 512 becomes slot 511.
    return {universe, address - 1};
}

std::vector<StreamSlot> slots_of(const config::Json& mapping) {
    std::vector<StreamSlot> where;
    if (!mapping.is_array())
        return where;
    // An unsendable entry still takes its place in the result: levels are matched to slots by
    // position, and skipping one would shift all those after it.
    for (const config::Json& entry : mapping)
        where.push_back(slot_of(entry));
    return where;
}

std::vector<std::string> unsendable_lines(const config::Json& mapping) {
    std::vector<std::string> lines;
    if (!mapping.is_array())
        return lines;
    for (std::size_t i = 0; i < mapping.size(); ++i) {
        const config::Json& entry = mapping[i];
        if (slot_of(entry).sendable())
            continue;
        // The raw member text is shown, not the number read from it: an address of "abc" appears
        // as abc, where entry_integer would give -1.
        lines.push_back("канал " + std::to_string(i + 1) + " «" + entry_text(entry, "name", "") +
                        "» (universe " + entry_text(entry, "universe", "?") + ", адрес " +
                        entry_text(entry, "address", "?") +
                        ") вне диапазона (universe 0–32767, адрес 1–512) — не отправляется");
    }
    return lines;
}

std::string universe_text(const config::Json& entry) {
    // An entry without a universe reads "U-1. не отправляется".
    std::string text = "U" + std::to_string(entry_integer(entry, "universe")) + ".";
    if (!slot_of(entry).sendable())
        text += " не отправляется";
    return text;
}

std::string entry_name(const config::Json& entry) {
    if (entry.is_object() && entry.contains("name") && entry["name"].is_string())
        return entry["name"].get<std::string>();
    return {};
}

// Names and levels are not compared, so a command that differs only in those keeps the present
// mapping. The size check comes first and keeps mapping[i] in range.
bool same_channels(const config::Json& mapping, const std::vector<CommandChannel>& channels) {
    if (!mapping.is_array() || mapping.size() != channels.size())
        return false;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        if (entry_integer(mapping[i], "universe") != channels[i].universe ||
            entry_integer(mapping[i], "address") != channels[i].address)
            return false;
    }
    return true;
}

config::Json mapping_of(const std::vector<CommandChannel>& channels) {
    config::Json mapping = config::Json::array();
    for (const CommandChannel& channel : channels) {
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on
        // "U" + std::to_string(...).
        std::string name = channel.name;
        // An unnamed channel at universe 3, address 17 becomes "U3.17".
        if (name.empty()) {
            name.append("U").append(std::to_string(channel.universe));
            name.append(".").append(std::to_string(channel.address));
        }
        mapping.push_back(
            {{"name", name}, {"universe", channel.universe}, {"address", channel.address}});
    }
    return mapping;
}

void set_universe(config::Json& mapping, std::int64_t universe) {
    if (!mapping.is_array())
        return;
    for (config::Json& entry : mapping) {
        // An entry that is not an object is left as it is and stays unsendable.
        if (entry.is_object())
            entry["universe"] = universe;
    }
}

}  // namespace tavrelo::artnet_mapping
