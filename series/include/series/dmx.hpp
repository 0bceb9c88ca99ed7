#pragma once
// A series' levels as DMX values, as everywhere else in the agent: a level
// x 255 (8 bit) or x 65535 (16 bit, coarse byte then fine byte), an exact
// half going to the even neighbour; address N is data slot N - 1.
#include <vector>

#include "series/plan.hpp"

namespace series {

struct SlotValue {
    int slot = 0;   // zero-based data slot
    int value = 0;  // 0..255
    friend bool operator==(const SlotValue&, const SlotValue&) = default;
};

// Every slot the series drives or holds: the driven channels at `level`,
// the held ones at theirs. In address order.
std::vector<SlotValue> slots_at(const Plan& plan, double level);
// The same slots, each at `value` (0: dark).
std::vector<SlotValue> slots_all(const Plan& plan, int value);

}  // namespace series
