#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "artnet/level.hpp"

namespace {

struct LevelCase {
    double level;
    int dmx8;
    int dmx16;
};

// Ties (x.5 after scaling) go to the even neighbour; truncating or rounding
// half away from zero would give a different byte in the marked rows.
const LevelCase kLevels[] = {
    {0.0, 0, 0},
    {1.0, 255, 65535},
    {0.5, 128, 32768},     // 127.5 -> 128, 32767.5 -> 32768
    {0.25, 64, 16384},     // 63.75 rounds up, truncation would give 63
    {0.5 / 255, 0, 128},   // ties 0.5 -> 0 and 128.5 -> 128
    {2.5 / 255, 2, 642},   // ties 2.5 -> 2 and 642.5 -> 642, not 3 / 643
    {3.5 / 255, 4, 900},   // tie 3.5 -> 4
    {1.0 / 3, 85, 21845},  // 16-bit: coarse 0x55, fine 0x55
    {0.5 / 65535, 0, 0},   // 16-bit tie 0.5 -> 0
    {1.5 / 65535, 0, 2},   // 16-bit tie 1.5 -> 2
    {1.7, 255, 65535},     // clamped
    {-0.2, 0, 0},          // clamped
    {std::numeric_limits<double>::infinity(), 255, 65535},
    {-std::numeric_limits<double>::infinity(), 0, 0},
    {std::numeric_limits<double>::quiet_NaN(), 0, 0},
};

TEST(LevelToDmx, RoundsClampedLevelHalfToEven) {
    for (const LevelCase& c : kLevels) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(artnet::level_to_dmx8(c.level), c.dmx8);
        EXPECT_EQ(artnet::level_to_dmx16(c.level), c.dmx16);
    }
}

TEST(LevelToDmx, ClampKeepsInRangeLevelsAndMapsNanToZero) {
    EXPECT_EQ(artnet::clamp_level(0.3), 0.3);
    EXPECT_EQ(artnet::clamp_level(-0.0), 0.0);
    EXPECT_EQ(artnet::clamp_level(std::nan("")), 0.0);
}

}  // namespace
