/*
 * Turns a plan's driven and held channels into zero-based data slots, sorted by slot; slots_all
 * reuses the list of slots_at and overwrites the values, so both cover the same slots.
 */
#include "series/dmx.hpp"

#include <algorithm>

#include "artnet/level.hpp"

namespace series {

std::vector<SlotValue> slots_at(const Plan& plan, double level) {
    std::vector<SlotValue> slots;
    for (const DrivenChannel& channel : plan.channels) {
        const int slot = channel.address - 1;
        if (channel.mode == ChannelMode::Bit16) {
            // A value of 0x1234 puts 0x12 in the channel's own slot and 0x34 in the next one.
            const int value = artnet::level_to_dmx16(level);
            slots.push_back({slot, value >> 8});
            slots.push_back({slot + 1, value & 0xFF});
        } else {
            slots.push_back({slot, artnet::level_to_dmx8(level)});
        }
    }
    for (const HeldChannel& held : plan.hold)
        slots.push_back({held.address - 1, artnet::level_to_dmx8(held.level)});
    std::sort(slots.begin(), slots.end(),
              [](const SlotValue& a, const SlotValue& b) { return a.slot < b.slot; });
    return slots;
}

std::vector<SlotValue> slots_all(const Plan& plan, int value) {
    std::vector<SlotValue> slots = slots_at(plan, 0.0);
    for (SlotValue& slot : slots)
        slot.value = value;
    return slots;
}

}  // namespace series
