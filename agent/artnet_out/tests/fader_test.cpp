/*
 * Checks the fader's interpolation, retargeting and tick pacing against a clock moved by hand, so
 * nothing sleeps and times are exact to the millisecond. Each test passes clock.fn() to a Fader,
 * moves clock.now and reads the levels or asks tick_due(). The pacing tests share ticks(), which
 * asks once per millisecond and collects the moments that were due.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "tavrelo/artnet_out/fader.hpp"

namespace {

using namespace std::chrono_literals;
using tavrelo::Fader;

// A steady clock the test moves by hand.
struct ManualClock {
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    Fader::Clock fn() {
        // Captures this, so the clock must outlive the fader and stay where it is.
        return [this] { return now; };
    }
};

TEST(Fader, ZeroDurationIsAtTheTargetAtOnce) {
    ManualClock clock;
    // NaN fails every ordered comparison, so a test for duration <= 0 alone would let it through;
    // the fader has to report 0.0 for it as well.
    for (double duration : {0.0, -2.0, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(duration);
        Fader fader({0.0, 0.0}, {0.3, 1.0}, duration, 40, clock.fn());
        EXPECT_EQ(fader.duration(), 0.0);
        EXPECT_EQ(fader.current(), (std::vector<double>{0.3, 1.0}));
        EXPECT_TRUE(fader.done());
    }
}

TEST(Fader, InterpolatesOverTheDurationAndHoldsTheTarget) {
    ManualClock clock;
    Fader fader({0.0, 1.0}, {1.0, 0.0}, 2.0, 40, clock.fn());
    // The first level is the elapsed time over 2000 ms, so 1999 ms gives 0.9995 and is not yet
    // done. The second channel runs the other way and must mirror it.
    const struct {
        std::chrono::milliseconds at;
        double first;
        bool done;
    } steps[] = {{0ms, 0.0, false},       {500ms, 0.25, false}, {1000ms, 0.5, false},
                 {1999ms, 0.9995, false}, {2000ms, 1.0, true},  {60000ms, 1.0, true}};
    const auto t0 = clock.now;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.at.count());
        clock.now = t0 + step.at;
        const auto levels = fader.current();
        ASSERT_EQ(levels.size(), 2u);
        EXPECT_NEAR(levels[0], step.first, 1e-12);
        EXPECT_NEAR(levels[1], 1.0 - step.first, 1e-12);
        EXPECT_EQ(fader.done(), step.done);
    }
}

TEST(Fader, ClampsLevelsAndFollowsTheShorterList) {
    ManualClock clock;
    // The start keeps its three clamped values, but current() has two, like the shorter target.
    // NaN clamps to 0, so half way gives (0 + 1) / 2 = 0.5 and (0.5 + 0) / 2 = 0.25.
    Fader fader({-1.0, 0.5, 0.2}, {2.0, std::nan("")}, 1.0, 40, clock.fn());
    EXPECT_EQ(fader.start(), (std::vector<double>{0.0, 0.5, 0.2}));
    EXPECT_EQ(fader.target(), (std::vector<double>{1.0, 0.0}));
    clock.now += 500ms;
    EXPECT_EQ(fader.current(), (std::vector<double>{0.5, 0.25}));
}

TEST(Fader, RetargetStartsFromWhereTheFadeIs) {
    ManualClock clock;
    Fader fader({0.0}, {1.0}, 2.0, 40, clock.fn());
    clock.now += 1s;
    // Half way through, the level is 0.5 and becomes the new start. The new fade takes 1 s from
    // now, so 500 ms later the level is 0.25.
    fader.retarget({0.0}, 1.0);
    EXPECT_NEAR(fader.start()[0], 0.5, 1e-12);
    EXPECT_FALSE(fader.done());
    clock.now += 500ms;
    EXPECT_NEAR(fader.current()[0], 0.25, 1e-12);
    clock.now += 500ms;
    EXPECT_EQ(fader.current()[0], 0.0);
    EXPECT_TRUE(fader.done());
}

// The tick times (ms since start) at which tick_due() says yes when asked
// every millisecond for `span`.
std::vector<long> ticks(Fader& fader, ManualClock& clock, std::chrono::milliseconds span) {
    std::vector<long> yes;
    const auto t0 = clock.now;
    // Both ends are included, and the clock is left at the end of the span. The question at 0 ms
    // should get no yes, as the first tick is due one period after the start.
    for (auto t = 0ms; t <= span; t += 1ms) {
        clock.now = t0 + t;
        if (fader.tick_due())
            yes.push_back(static_cast<long>(t.count()));
    }
    return yes;
}

TEST(Fader, TickDueAnswersOncePerPeriod) {
    const struct {
        double hz;
        long period_ms;
    } rates[] = {
        {40, 25},
        {10, 100},
        // No period of their own: paced like the 40 Hz stream.
        {0, 25},
        {-5, 25},
        {std::numeric_limits<double>::quiet_NaN(), 25},
    };
    for (const auto& rate : rates) {
        SCOPED_TRACE(rate.hz);
        ManualClock clock;
        Fader fader({0.0}, {1.0}, 3.0, rate.hz, clock.fn());
        const std::vector<long> yes = ticks(fader, clock, 1000ms);
        // 40 Hz gives 1000 / 25 = 40 ticks, the first at 25 ms and the last at 1000 ms. The 3 s
        // fade outlasts the span, so its end plays no part.
        ASSERT_EQ(static_cast<long>(yes.size()), 1000 / rate.period_ms);
        for (std::size_t i = 0; i < yes.size(); ++i) {
            EXPECT_EQ(yes[i], rate.period_ms * static_cast<long>(i + 1));
        }
    }
}

TEST(Fader, TickDueDoesNotCatchUpMissedPeriods) {
    ManualClock clock;
    Fader fader({0.0}, {1.0}, 3.0, 40, clock.fn());
    // 40 periods pass unasked but yield a single yes; the next comes a full 25 ms after it.
    clock.now += 1s;
    EXPECT_TRUE(fader.tick_due());
    EXPECT_FALSE(fader.tick_due());
    clock.now += 24ms;
    EXPECT_FALSE(fader.tick_due());
    clock.now += 1ms;
    EXPECT_TRUE(fader.tick_due());
}

TEST(Fader, RetargetKeepsTheStreamPacing) {
    ManualClock clock;
    Fader fader({0.0}, {1.0}, 3.0, 40, clock.fn());
    clock.now += 25ms;
    ASSERT_TRUE(fader.tick_due());
    clock.now += 10ms;
    // Retargeting at 35 ms must not restart the pacing. The next tick stays due at 25 + 25 = 50
    // ms; counted from the retarget it would be 60 ms.
    fader.retarget({0.5}, 0.2);
    clock.now += 10ms;
    EXPECT_FALSE(fader.tick_due());  // 20 ms since the last tick
    clock.now += 5ms;
    EXPECT_TRUE(fader.tick_due());
}

}  // namespace
