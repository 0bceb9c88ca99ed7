#pragma once
// The run of a series with the lights, the device, the clocks and the disk
// handed in: the command drives Art-Net and the driver, the window its own
// stream and spectrometer connection, and the tests a clock of their own
// and fakes, so that the loop is tested without hardware and without time.
//
// Each step sets the levels, waits `settle_s`, takes `scans` scans and
// evaluates every one; a stability run takes a reading every `interval_s`
// (start to start, back to back when a reading takes longer) until the
// rule holds or `max_minutes` have passed. A stop ends after the current
// scan, a failure at once; either way the levels are put back and what was
// measured is kept (`saved` after every scan). Nothing is reported done
// that was not.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "series/dmx.hpp"
#include "series/plan.hpp"
#include "series/results.hpp"

namespace series {

using SteadyTime = std::chrono::steady_clock::time_point;

struct Progress {
    int step = 0;   // the step under way, from 1
    int steps = 0;  // planned (a stability run: the most readings it may take)
    int scan = 0;   // scans of the step done so far
    int scans = 0;
    double elapsed_s = 0.0;
    std::optional<double> remaining_s;
    std::string phase;  // "выдержка", "замер", "ожидание"
};

struct Io {
    // Puts the values on the wire and keeps them there; raises with the
    // reason when it cannot.
    std::function<void(const std::vector<SlotValue>&)> light;
    // One scan: its time, spectrum and the device's own figures; raises
    // with the reason when the device fails. The run adds our figures.
    std::function<ScanResult()> scan;
    // The clocks: a steady one for waits, the wall for the results.
    std::function<SteadyTime()> now;
    std::function<WallTime()> wall;
    // Waits until `until`; false when a stop was asked for meanwhile.
    std::function<bool(SteadyTime until)> wait_until;
    std::function<bool()> stop_requested;
    std::function<void(const Progress&)> progress;
    // The results so far, after every scan and at the end; raises when they
    // cannot be kept (a full disk), which ends the series.
    std::function<void(const SeriesResult&)> saved;
};

// Runs `plan`; `restore` are the values the driven and held slots go back
// to at the end (their earlier values, or dark). `device_model` and
// `device_name` go into the results.
SeriesResult run_series(const Plan& plan, const std::vector<SlotValue>& restore, Io& io,
                        std::string device_model = {}, std::string device_name = {});

// Whether the last `window` readings meet the stability rule: illuminance
// span within `tolerance_pct` of their mean, CCT span within 0.5 % of
// theirs. Readings without either figure never do.
bool stable(const std::vector<StepResult>& readings, int window, double tolerance_pct);
inline constexpr double kCctTolerancePct = 0.5;

}  // namespace series
