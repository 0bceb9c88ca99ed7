// The driver through its real POSIX transport against the device emulator.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "hpcs330pro/hpcs330pro.hpp"
#include "hpcs_emulator/emulator.hpp"
#include "test_clock.hpp"

namespace hpcs {
namespace {

// The steady clock never jumps when the system time is set, so the real-time limits below hold.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(EmulatorRealTime, ConnectAndMeasure) {
    hpcs_emu::Emulator emulator;
    const auto start = std::chrono::steady_clock::now();
    // No clock is passed here, so the driver really waits. The emulator is declared first and so
    // outlives the driver that uses its port.
    HPCS330Pro driver(emulator.slave_path());
    EXPECT_GE(seconds_since(start), 1.4);
    // A device that answers the first heartbeats is never sent a wake command.
    EXPECT_EQ(emulator.count(hpcs_emu::kWake), 0U);

    const auto measure_start = std::chrono::steady_clock::now();
    const MeasureResult result = driver.measure();
    EXPECT_GE(seconds_since(measure_start), 0.75);  // start reply wait and one status poll
    EXPECT_EQ(result.frame, emulator.frame());
    EXPECT_EQ(result.record.points, 671);
    EXPECT_EQ(result.record.fw_version, 2008);
    EXPECT_EQ(result.record.spectrum_nm.back(), 1000.0);
}

// The wait adds up as in the scripted wake test: 2.4 s for the first attempt and 3.7 s for each of
// three more, 13.5 s together. The upper limit leaves 2.5 s for a busy machine.
TEST(EmulatorRealTime, AsleepDeviceIsGivenUpAfterAbout13Seconds) {
    hpcs_emu::Options options;
    options.asleep = true;
    hpcs_emu::Emulator emulator(options);
    const auto start = std::chrono::steady_clock::now();
    // The constructor itself makes the connection, so the error leaves it and no driver object
    // exists afterwards.
    EXPECT_THROW(HPCS330Pro driver(emulator.slave_path()), DeviceAsleepError);
    EXPECT_GE(seconds_since(start), 13.5);
    EXPECT_LT(seconds_since(start), 16.0);
    EXPECT_EQ(emulator.count(hpcs_emu::kWake), 3U);
}

// Runs each variant through a whole measurement on the test clock. The headerless frame must still
// come out as the full 3080 bytes, equal to the emulator's own frame.
TEST(Emulator, ModelsAndFrameVariants) {
    struct Case {
        const char* label;
        hpcs_emu::Model model;
        bool headerless;
        bool nan_metrics;
        std::size_t frame_size;
        int points;
        std::int64_t range_low;
    };
    const Case cases[] = {
        {"pro", hpcs_emu::Model::Pro330, false, false, 3080, 671, 380},
        {"uv", hpcs_emu::Model::UV330, false, false, 2832, 609, 230},
        {"pro_headerless", hpcs_emu::Model::Pro330, true, false, 3080, 671, 380},
        {"pro_nan_metrics", hpcs_emu::Model::Pro330, false, true, 3080, 671, 380},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        hpcs_emu::Options options;
        options.model = c.model;
        options.headerless = c.headerless;
        options.nan_metrics = c.nan_metrics;
        hpcs_emu::Emulator emulator(options);
        HPCS330Pro driver(emulator.slave_path(), testing::test_clock());
        const MeasureResult result = driver.measure();
        EXPECT_EQ(result.frame, emulator.frame());
        ASSERT_EQ(result.frame.size(), c.frame_size);
        EXPECT_EQ(result.record.points, c.points);
        EXPECT_EQ(result.record.specified_range_nm[0], c.range_low);
        EXPECT_EQ(result.record.specified_range_nm[1], 1000);
        // Compared with the option and not just checked for true, so a NaN in an ordinary frame
        // fails as well.
        EXPECT_EQ(std::isnan(result.record.metrics[0]), c.nan_metrics);
    }
}

TEST(Emulator, DeviceWakingAfterWakeCommands) {
    // The two ends of the range: no wake command at all, and three, the number after which the
    // asleep test sees the driver give up.
    for (int needed : {0, 3}) {
        hpcs_emu::Options options;
        options.wake_commands_needed = needed;
        hpcs_emu::Emulator emulator(options);
        HPCS330Pro driver(emulator.slave_path(), testing::test_clock());
        EXPECT_EQ(emulator.count(hpcs_emu::kWake), static_cast<std::size_t>(needed));
        EXPECT_TRUE(driver.ping());
    }
}

TEST(Emulator, TruncatedFrameStalls) {
    hpcs_emu::Options options;
    options.truncate_after = 1000;
    hpcs_emu::Emulator emulator(options);
    HPCS330Pro driver(emulator.slave_path(), testing::test_clock());
    try {
        (void)driver.measure();
        // Reached only if measure() returns. FAIL() leaves the test without throwing, so the
        // handler below does not catch it.
        FAIL();
    } catch (const IoError& e) {
        // The message gives bytes received, then bytes expected with the header counted.
        EXPECT_STREQ(e.what(), "кадр не дочитался: 1000/3080");
    }
}

}  // namespace
}  // namespace hpcs
