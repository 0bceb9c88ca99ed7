// The run loop on a clock of the test's own, with lights that remember what
// they were told and a device that looks at a simulated luminaire: no
// hardware and no waiting.
#include "series/run.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "series/luminaire.hpp"

namespace series {
namespace {

using namespace std::chrono_literals;

// One call to `io.light`: the bench time at which it came and the slot values it carried.
struct Lit {
    SteadyTime at;
    std::vector<SlotValue> values;
};

// The luminaire's warm channel is address 1 (slot 0), its cool one
// address 2 (slot 1).
class Bench {
  public:
    // The callbacks hold a pointer to this bench and share its clock and counters, so the bench
    // must outlive the `Io` and stay where it is. Time moves in two places, during a scan and in
    // `wait_until`, so a run takes no real time and gives the same times on each run.
    Io io() {
        Io io;
        io.light = [this](const std::vector<SlotValue>& values) {
            // Thrown before anything is recorded, so a failed send leaves neither an entry in
            // `lit` nor a changed level.
            if (fail_light)
                throw std::runtime_error("sendto: Network is unreachable");
            lit.push_back({now, values});
            for (const SlotValue& v : values) {
                // Slot values are bytes and the model takes shares of full level: 128 becomes 128
                // / 255, about 0.502.
                if (v.slot == 0)
                    warm = v.value / 255.0;
                if (v.slot == 1)
                    cool = v.value / 255.0;
            }
            // Set once, at the first value above zero, and not moved by later levels, so the
            // warm-up runs on across steps. The default time means "not lit yet"; the clock starts
            // at one hour, so no real moment can be mistaken for it.
            if (on_since == SteadyTime{} && (warm > 0 || cool > 0))
                on_since = now;
        };
        io.scan = [this] {
            // `scans` still holds the number of scans finished, so `fail_at_scan` counts from 0: a
            // value of 3 fails the fourth. The default of -1 matches none.
            if (scans == fail_at_scan)
                throw std::runtime_error("прибор не отвечает");
            ScanResult scan;
            // Wall time is derived from the same clock as `now`, so the two advance together. The
            // cast is there because the two clocks may count in different units.
            scan.time = WallTime{} + std::chrono::duration_cast<WallTime::duration>(
                                         now.time_since_epoch());
            scan.spectrum.nm = device_grid();
            LuminaireState state{warm, cool,
                                 std::chrono::duration<double>(now - on_since).count()};
            scan.spectrum.values = model.spectrum(scan.spectrum.nm, state);
            // The list is indexed by scans since the start of the run, not within a step, and
            // scans past its end are left unscaled.
            const double factor = scans < static_cast<int>(factors.size())
                                      ? factors[static_cast<std::size_t>(scans)]
                                      : 1.0;
            for (double& v : scan.spectrum.values)
                v *= factor;
            // The start of the scan is noted before the clock moves on by its length, so the tests
            // compare start times.
            scan_times.push_back(now);
            now += scan_length;
            ++scans;
            // Compared after the count went up, so `stop_after_scan` counts from 1, unlike
            // `fail_at_scan`. The scan is still returned, so the run loop has it to keep.
            if (scans == stop_after_scan)
                stop = true;
            return scan;
        };
        io.now = [this] { return now; };
        io.wall = [this] {
            return WallTime{} +
                   std::chrono::duration_cast<WallTime::duration>(now.time_since_epoch());
        };
        // Jumps straight to the deadline. `std::max` keeps the clock from going back when the
        // deadline has already passed, as when a scan took longer than the interval. False tells
        // the loop that the wait was cut short by a stop.
        io.wait_until = [this](SteadyTime until) {
            if (stop)
                return false;
            now = std::max(now, until);
            return true;
        };
        io.stop_requested = [this] { return stop; };
        // Stores a copy at each save, so a test can count the saves and look at the state each one
        // would have left on disk.
        io.saved = [this](const SeriesResult& r) { saves.push_back(r); };
        return io;
    }

    SteadyTime now{std::chrono::hours(1)};
    std::chrono::steady_clock::duration scan_length = 1500ms;
    LuminaireModel model;
    double warm = 0.0;
    double cool = 0.0;
    SteadyTime on_since{};
    std::vector<double> factors;
    int scans = 0;
    int fail_at_scan = -1;
    int stop_after_scan = -1;
    bool stop = false;
    bool fail_light = false;
    std::vector<Lit> lit;
    std::vector<SteadyTime> scan_times;
    std::vector<SeriesResult> saves;
};

// A sweep of address 1 with address 2 held at zero, so each level sent carries both slots.
Plan sweep(std::vector<double> levels, int scans, double settle_s) {
    Plan plan;
    plan.kind = Kind::Sweep;
    plan.channels = {{1, ChannelMode::Bit8}};
    plan.hold = {{2, 0.0}};
    plan.levels = std::move(levels);
    plan.scans = scans;
    plan.settle_s = settle_s;
    return plan;
}

// The levels to put back at the end. The sweeps here do not send 7 or 9 themselves, so finding
// them last in `lit` shows the restore and not a leftover step.
const std::vector<SlotValue> kRestore{{0, 7}, {1, 9}};

TEST(Run, ASweepPutsEachLevelOnTheWireSettlesThenScans) {
    Bench bench;
    Io io = bench.io();
    std::vector<Progress> progress;
    io.progress = [&](const Progress& p) { progress.push_back(p); };
    const SeriesResult result = run_series(sweep({0.0, 0.5, 1.0}, 2, 3.0), kRestore, io);
    ASSERT_EQ(result.status, Status::Done);
    ASSERT_EQ(result.steps.size(), 3u);
    ASSERT_EQ(bench.lit.size(), 4u) << "three levels, then the levels restored";
    // Half of 255 is 127.5, which is rounded up to 128.
    const int expected[] = {0, 128, 255};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(bench.lit[i].values, (std::vector<SlotValue>{{0, expected[i]}, {1, 0}}));
        for (std::size_t s = 0; s < 2; ++s) {
            // The scan times are one flat list with two to a step: the second scan of step 1 is at
            // 2 * 1 + 1 = 3.
            const SteadyTime scan = bench.scan_times[2 * i + s];
            EXPECT_GE(scan - bench.lit[i].at, 3s) << "settle_s before the first scan";
            // Both scans must start before the next level goes out, or they would measure the
            // wrong light. The last step has no next level, so the end of the run is its bound.
            EXPECT_LT(scan, i + 1 < 3 ? bench.lit[i + 1].at : bench.now);
        }
        EXPECT_EQ(result.steps[i].levels, std::vector<double>{i * 0.5});
        EXPECT_EQ(result.steps[i].scans.size(), 2u);
    }
    EXPECT_EQ(bench.lit.back().values, kRestore) << "the levels from before";
    EXPECT_TRUE(result.ended_at.has_value());
    EXPECT_EQ(bench.saves.size(), 3u * 2 + 3 + 1) << "after every scan, step and the end";
    ASSERT_FALSE(progress.empty());
    // Progress counts steps from 1, so the last report is 3 of 3.
    EXPECT_EQ(progress.back().step, 3);
    EXPECT_EQ(progress.back().steps, 3);
    // Relative to the top level, which is the full one; the warm LED's
    // law makes half the level about a fifth of the light.
    EXPECT_DOUBLE_EQ(*result.steps[2].relative_illuminance, 1.0);
    // (128 / 255) to the power 2.2 is about 0.22. The tolerance leaves room for the warm-up, which
    // goes on between the steps.
    EXPECT_NEAR(*result.steps[1].relative_illuminance, std::pow(128.0 / 255.0, 2.2), 0.01);
    EXPECT_DOUBLE_EQ(*result.steps[2].delta_u_prime_v_prime, 0.0);
}

TEST(Run, AStepIsTheMeanOfItsScansWithTheSampleDeviationAndSaysWhenTheySpread) {
    Bench bench;
    bench.model.warm_up_share = 0.0;  // a steady light: only the scans vary
    // The first three factors fall on step 0 and the other three on step 1.
    bench.factors = {0.99, 1.0, 1.01, 0.96, 1.0, 1.04};
    Io io = bench.io();
    const SeriesResult result = run_series(sweep({1.0, 1.0}, 3, 0.0), kRestore, io);
    ASSERT_EQ(result.steps.size(), 2u);
    const Statistic& even = result.steps[0].stats.illuminance_lx;
    // The middle scan has the factor 1.0, which is also the mean of each group, so its illuminance
    // serves as the expected mean of both steps.
    const double lx = *result.steps[0].scans[1].figures.illuminance_lx;
    EXPECT_NEAR(*even.mean, lx, lx * 1e-9);
    // The deviations are -0.01, 0 and 0.01 of `lx`: the squares add up to 0.0002, divided by 2
    // gives 0.0001, and the root is 0.01. Dividing by 3 would give about 0.0082 and fail.
    EXPECT_NEAR(*even.sd, 0.01 * lx, lx * 1e-9) << "n - 1 in the denominator";
    EXPECT_TRUE(result.steps[0].flags.empty()) << "1 % is within the 2 %";
    EXPECT_NEAR(*result.steps[1].stats.illuminance_lx.sd, 0.04 * lx, lx * 1e-9);
    EXPECT_EQ(result.steps[1].flags, std::vector<std::string>{kFlagSpread});
    // Scaling a spectrum does not change its colour, so this deviation is close to zero, but with
    // three scans it must still be given.
    EXPECT_TRUE(result.steps[0].stats.cct_k.sd.has_value());
}

TEST(Run, OneScanHasNoDeviationAndADarkStepNoColour) {
    Bench bench;
    Io io = bench.io();
    const SeriesResult result = run_series(sweep({0.0, 1.0}, 1, 0.0), kRestore, io);
    ASSERT_EQ(result.steps.size(), 2u);
    const FigureStats& dark = result.steps[0].stats;
    EXPECT_EQ(result.steps[0].flags, std::vector<std::string>{kFlagDark});
    EXPECT_TRUE(dark.illuminance_lx.mean.has_value());
    EXPECT_FALSE(dark.x.mean || dark.cct_k.mean || dark.ra.mean || dark.rf.mean);
    EXPECT_FALSE(result.steps[0].delta_u_prime_v_prime.has_value());
    // One scan leaves the deviation empty, not zero, since zero would claim a repeatability that
    // nobody measured.
    EXPECT_FALSE(result.steps[1].stats.illuminance_lx.sd.has_value());
    EXPECT_TRUE(result.steps[1].stats.ra.mean.has_value());
}

TEST(Run, TheAmbientOfTheFirstStepIsTakenOffEveryLaterOne) {
    Bench bench;
    bench.model.ambient_lx = 60.0;
    Plan plan = sweep({0.0, 1.0}, 2, 0.0);
    // Needs the first level to be 0, so that step 0 sees the ambient without the luminaire.
    plan.subtract_ambient = true;
    Io io = bench.io();
    const SeriesResult result = run_series(plan, kRestore, io);
    ASSERT_EQ(result.steps.size(), 2u);
    // The ambient is not taken off its own step, which would otherwise read zero.
    EXPECT_NEAR(*result.steps[0].stats.illuminance_lx.mean, 60.0, 3.0) << "the ambient, kept";
    // The tolerance is 21 lx, well under the 60 lx of ambient, so a step that still contained the
    // ambient could not pass.
    EXPECT_NEAR(*result.steps[1].stats.illuminance_lx.mean, bench.model.warm_lx, 0.05 * 420)
        << "the luminaire alone";
    ASSERT_TRUE(result.steps[1].raw_mean_spectrum.has_value());
    const std::size_t at = 300;
    // The raw mean is kept beside the corrected one, and at any wavelength the two differ by the
    // ambient step's mean. One point in the middle of the grid stands for the rest.
    EXPECT_NEAR(result.steps[1].raw_mean_spectrum->values[at] -
                    result.steps[1].mean_spectrum.values[at],
                result.steps[0].mean_spectrum.values[at], 1e-9);
}

TEST(Run, AStabilityRunIsStableExactlyAtTheFirstReadingThatMeetsTheRule) {
    Bench bench;
    Plan plan;
    plan.kind = Kind::Stability;
    plan.channels = {{1, ChannelMode::Bit8}};
    plan.level = 1.0;
    plan.interval_s = 30.0;
    plan.window = 3;
    plan.tolerance_pct = 0.5;
    plan.max_minutes = 60.0;
    Io io = bench.io();
    const SeriesResult result = run_series(plan, kRestore, io);
    ASSERT_EQ(result.status, Status::Done);
    ASSERT_TRUE(result.stable_after_s.has_value());
    const std::size_t n = result.steps.size();
    // A window of 3 could be met at the third reading at the earliest. Four are also needed by the
    // check below: the window that ends at `n - 2` starts at `n - 4`, which would wrap round for a
    // smaller `n`.
    ASSERT_GE(n, 4u) << "the drift must be seen first";
    // Readings every 30 s from the first one's start.
    for (std::size_t i = 0; i < n; ++i)
        EXPECT_NEAR(result.steps[i].elapsed_s, 30.0 * static_cast<double>(i), 1e-9);
    // The run ends at the reading that meets the rule, so the last step's time is the time to
    // stable.
    EXPECT_DOUBLE_EQ(*result.stable_after_s, result.steps.back().elapsed_s);
    // The rule, from the results as a lab would apply it: holds at the
    // last reading, not at the one before.
    auto span_pct = [&](std::size_t last, auto figure) {
        // Highest minus lowest over the last three readings, as a percentage of their mean: 100.0,
        // 100.2 and 100.4 give 0.4 / 100.2, about 0.4 %, which is within 0.5 %.
        double lo = INFINITY, hi = -INFINITY, sum = 0.0;
        for (std::size_t i = last - 2; i <= last; ++i) {
            const double v = *figure(result.steps[i]);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            sum += v;
        }
        return 100.0 * (hi - lo) / (sum / 3.0);
    };
    auto lx = [](const StepResult& s) { return s.stats.illuminance_lx.mean; };
    auto cct = [](const StepResult& s) { return s.stats.cct_k.mean; };
    EXPECT_LE(span_pct(n - 1, lx), 0.5);
    EXPECT_LE(span_pct(n - 1, cct), 0.5);
    // Illuminance and colour temperature must both be steady, so one of them out of tolerance is
    // enough to make the reading before the last not stable.
    EXPECT_TRUE(span_pct(n - 2, lx) > 0.5 || span_pct(n - 2, cct) > 0.5);
}

TEST(Run, AStabilityRunThatNeverSettlesEndsAtItsLimit) {
    Bench bench;
    bench.model.warm_up_seconds = 3600.0;  // far slower than the limit
    bench.model.warm_up_share = 0.5;
    Plan plan;
    plan.kind = Kind::Stability;
    plan.channels = {{1, ChannelMode::Bit8}};
    plan.interval_s = 60.0;
    plan.max_minutes = 5.0;
    Io io = bench.io();
    const SeriesResult result = run_series(plan, kRestore, io);
    EXPECT_EQ(result.status, Status::NotStable);
    EXPECT_EQ(status_text(result), "не стабилизировался за 5 мин");
    EXPECT_FALSE(result.stable_after_s.has_value());
    // The reading at the limit itself counts, so 5 minutes at 60 s give 5 + 1 readings.
    EXPECT_EQ(result.steps.size(), 6u) << "readings at 0, 1, ... 5 min";
    EXPECT_EQ(bench.lit.back().values, kRestore);
}

TEST(Run, AStopEndsAfterTheCurrentScanKeepsItAndPutsTheLevelsBack) {
    Bench bench;
    bench.stop_after_scan = 5;  // the second scan of the second step
    Io io = bench.io();
    const SeriesResult result = run_series(sweep({0.2, 0.6, 1.0}, 3, 1.0), kRestore, io);
    EXPECT_EQ(result.status, Status::Stopped);
    EXPECT_EQ(status_text(result), "прервано");
    ASSERT_EQ(result.steps.size(), 2u);
    // Step 0 took scans 1 to 3, and step 1 had scans 4 and 5 when the stop came.
    EXPECT_EQ(result.steps[1].scans.size(), 2u) << "the step under way with its scans";
    EXPECT_FALSE(result.steps[1].complete);
    EXPECT_EQ(bench.scans, 5);
    EXPECT_EQ(bench.lit.back().values, kRestore);
    ASSERT_FALSE(bench.saves.empty());
    EXPECT_EQ(bench.saves.back().status, Status::Stopped) << "and that is what is kept";
}

TEST(Run, AFailureEndsTheSeriesSaysWhyAndKeepsWhatWasMeasured) {
    Bench bench;
    // Counted from 0: scans 0 and 1 fill the first step, scan 2 goes to the second and scan 3
    // throws, which leaves that step with one scan.
    bench.fail_at_scan = 3;
    Io io = bench.io();
    const SeriesResult result = run_series(sweep({0.2, 0.6, 1.0}, 2, 0.0), kRestore, io);
    EXPECT_EQ(result.status, Status::Failed);
    EXPECT_EQ(status_text(result), "ошибка: прибор не отвечает");
    ASSERT_EQ(result.steps.size(), 2u);
    EXPECT_EQ(result.steps[1].scans.size(), 1u);
    // The levels are put back after a failure of the device as well, since the lights can still be
    // reached.
    EXPECT_EQ(bench.lit.back().values, kRestore);
    EXPECT_EQ(bench.saves.back().status, Status::Failed);

    Bench no_network;
    // Stays set for the whole run, so an attempt to restore the levels would throw too.
    // `run_series` must still return a result with the reason instead of letting the exception
    // out.
    no_network.fail_light = true;
    Io io2 = no_network.io();
    const SeriesResult dark = run_series(sweep({1.0}, 1, 0.0), kRestore, io2);
    EXPECT_EQ(dark.status, Status::Failed);
    EXPECT_EQ(dark.error, "sendto: Network is unreachable");
    EXPECT_TRUE(dark.steps.empty()) << "nothing was measured, nothing is shown as measured";
}

}  // namespace
}  // namespace series
