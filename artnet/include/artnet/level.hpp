#pragma once
// Level (a fraction 0..1) to DMX slot values.
#include <cstdint>

namespace artnet {

// `level` limited to 0..1; NaN, which has no place in that range, becomes 0.
double clamp_level(double level);

// The clamped level x 255, rounded to nearest with an exact half going to the
// even neighbour: 0.5 -> 127.5 -> 128, 2.5/255 -> 2.
std::uint8_t level_to_dmx8(double level);

// The clamped level x 65535, rounded the same way: coarse byte = high byte,
// fine byte = low byte (0.5 -> 32768 -> 128, 0).
std::uint16_t level_to_dmx16(double level);

}  // namespace artnet
