/*
 * Clamps first and scales second, so the rounded product fits the 8-bit or 16-bit cast.
 */
#include "artnet/level.hpp"

#include <cmath>

#include <tavrelo/rounding.hpp>

namespace artnet {

double clamp_level(double level) {
    // NaN fails both comparisons below and would otherwise be returned unchanged.
    if (std::isnan(level))
        return 0.0;
    if (level < 0.0)
        return 0.0;
    if (level > 1.0)
        return 1.0;
    return level;
}

std::uint8_t level_to_dmx8(double level) {
    return static_cast<std::uint8_t>(tavrelo::round_half_even(clamp_level(level) * 255.0));
}

std::uint16_t level_to_dmx16(double level) {
    return static_cast<std::uint16_t>(tavrelo::round_half_even(clamp_level(level) * 65535.0));
}

}  // namespace artnet
