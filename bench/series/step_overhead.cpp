// What the series' run loop adds to each step beyond its settle time and
// the device's own measuring: a sweep of 64 steps (one scan each) run as the
// console command runs it — the driver against the device emulator on a
// pseudo-terminal, looking at a simulated luminaire that follows the levels;
// the 40 Hz holding sender to a receiver on 127.0.0.1; every scan's results
// written to disk. Per step: its whole time minus settle_s minus the time
// inside the device's scan. Goal: ≤ 20 ms.
//   bench_series_steps [steps] [settle_s]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hpcs330pro/hpcs330pro.hpp"
#include "hpcs_emulator/emulator.hpp"
#include "percentile.hpp"
#include "series/files.hpp"
#include "series/luminaire.hpp"
#include "series/plan.hpp"
#include "series/run.hpp"
#include "series_cli/holding_sender.hpp"
#include "tavrelo/testing/scratch_dir.hpp"
#include "udp_arrivals.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The luminaire in front of the emulated device: its warm channel follows
// the level the run puts on the wire.
class Luminaire {
  public:
    // Called from the run's light callback, while spectrum() serves the emulator's live spectrum;
    // the mutex keeps the two from touching state_ at once. Slots other than 0 are ignored, and a
    // call without slot 0 leaves the warm level as it was. The level is scaled from 0..255 to
    // 0..1, so 51 becomes 0.2.
    void lit(const std::vector<series::SlotValue>& values) {
        const std::lock_guard lock(mutex_);
        for (const series::SlotValue& v : values)
            if (v.slot == 0)
                state_.warm = v.value / 255.0;
    }
    std::vector<float> spectrum() {
        series::LuminaireState state;
        {
            // Held just for the copy, so the model's computation below doesn't hold up lit().
            const std::lock_guard lock(mutex_);
            state = state_;
        }
        // Set to the same value on every call, so the spectrum changes with the level and not with
        // how long the bench has been running.
        state.seconds_lit = 600.0;
        const std::vector<double> values = model_.spectrum(grid_, state);
        // With two iterators the braces pick the range constructor, which narrows each double to
        // float.
        return {values.begin(), values.end()};
    }

  private:
    std::mutex mutex_;
    series::LuminaireState state_;
    series::LuminaireModel model_;
    const std::vector<double> grid_ = series::device_grid();
};

}  // namespace

int main(int argc, char** argv) {
    // At least two steps: text that isn't a number gives 0 from atoi and so runs 2. This also
    // keeps the result vectors non-empty for the max_element below.
    const int steps = argc > 1 ? std::max(2, std::atoi(argv[1])) : 64;
    const double settle_s = argc > 2 ? std::max(0.0, std::atof(argv[2])) : 0.2;

    Luminaire luminaire;
    hpcs_emu::Options options;
    // Captures luminaire by reference, so luminaire is declared before the emulator and outlives
    // it.
    options.live_spectrum = [&] { return luminaire.spectrum(); };
    hpcs_emu::Emulator emulator(options);
    tavrelo::bench::UdpArrivals node;
    const tavrelo::testing::ScratchDir out("tavrelo-bench-series");

    std::string levels;
    // Starts at 1, so the sweep leaves out level 0 and ends at full: 4 steps give 0.25, 0.5, 0.75
    // and 1.
    for (int i = 1; i <= steps; ++i)
        levels += (i > 1 ? ", " : "") + std::to_string(static_cast<double>(i) / steps);
    const auto read = series::read_plan_text(
        R"({"kind": "sweep", "artnet": {"host": "127.0.0.1", "port": )" +
        std::to_string(node.port()) + R"(, "universe": 1}, "channels": [{"address": 1}], "levels": [)" +
        levels + R"(], "settle_s": )" + std::to_string(settle_s) + R"(, "scans": 1})");
    if (const auto* refused = std::get_if<series::PlanError>(&read)) {
        std::fprintf(stderr, "%s\n", refused->text().c_str());
        return 2;
    }
    // Refers into `read`, which has to stay alive for the whole run.
    const series::Plan& plan = std::get<series::Plan>(read);

    hpcs::HPCS330Pro driver(emulator.slave_path());
    series::cli::HoldingSender sender(plan.artnet.host, plan.artnet.port, plan.artnet.universe);
    series::SeriesWriter writer(
        series::make_series_folder(out.path(), std::chrono::system_clock::now()));

    // Where each step's time went.
    std::vector<Clock::time_point> lit_at;
    // One slot more than there are steps: the last takes whatever happens after the levels are
    // restored.
    std::vector<Clock::duration> scanning(static_cast<std::size_t>(steps) + 1);
    std::vector<Clock::duration> saving(static_cast<std::size_t>(steps) + 1);
    series::Io io;
    // The time is taken before sending, so the cost of setting the levels counts towards the step
    // that begins here. The luminaire gets the values directly, not from the frames that arrive at
    // the node.
    io.light = [&](const std::vector<series::SlotValue>& values) {
        lit_at.push_back(Clock::now());
        sender.set(values);
        luminaire.lit(values);
    };
    io.scan = [&] {
        const auto start = Clock::now();
        const hpcs::MeasureResult measured = driver.measure();
        series::ScanResult scan;
        scan.time = std::chrono::system_clock::now();
        scan.spectrum.nm = measured.record.spectrum_nm;
        scan.spectrum.values = measured.record.spectrum_mw_m2_nm;
        scan.device_metrics = hpcs::to_json(measured.record)["metrics"];
        // The newest entry of lit_at names the current step, and += adds up repeated scans. With
        // lit_at still empty the subtraction wraps to the largest value and min picks the last
        // slot. The clock is read after the conversion to JSON, so that counts as scan time too.
        scanning[std::min(lit_at.size() - 1, scanning.size() - 1)] += Clock::now() - start;
        return scan;
    };
    // The same steady clock as lit_at, so the run's waits and the measured steps share one time
    // base.
    io.now = [] { return Clock::now(); };
    io.wall = [] { return std::chrono::system_clock::now(); };
    io.wait_until = [](series::SteadyTime until) {
        std::this_thread::sleep_until(until);
        return true;
    };
    io.stop_requested = [] { return false; };
    io.progress = [](const series::Progress&) {};
    // This time is recorded but not subtracted later, so writing stays part of the overhead and is
    // also shown on its own row.
    io.saved = [&](const series::SeriesResult& so_far) {
        const auto start = Clock::now();
        writer.write(so_far);
        saving[std::min(lit_at.size() - 1, saving.size() - 1)] += Clock::now() - start;
    };

    const auto start = Clock::now();
    const series::SeriesResult result =
        series::run_series(plan, series::slots_all(plan, 0), io, "HPCS-330Pro (эмулятор)");
    const auto end = Clock::now();
    if (result.status != series::Status::Done) {
        std::fprintf(stderr, "bench_series_steps: %s\n", series::status_text(result).c_str());
        return 1;
    }

    // lit_at: each step's levels, then the restore at the end.
    std::vector<double> overhead;
    std::vector<double> scan_ms;
    std::vector<double> save_ms;
    for (int i = 0; i < steps; ++i) {
        const auto index = static_cast<std::size_t>(i);
        // A step lasts until the next change of levels; the last one ends at the restore, so
        // lit_at needs steps + 1 entries. For example, 1250 ms between changes, less 1040 ms of
        // scanning and a 0.2 s settle, leaves 10 ms of overhead.
        const auto whole = lit_at[index + 1] - lit_at[index];
        overhead.push_back(ms(whole - scanning[index]) - settle_s * 1000.0);
        scan_ms.push_back(ms(scanning[index]));
        save_ms.push_back(ms(saving[index]));
    }
    // Runs from the restore of the levels to the return of run_series, and belongs to no step's
    // overhead.
    const double tail_ms = ms(end - lit_at.back());
    std::printf("series of %d steps, settle %.2f s, 1 scan a step: %.1f s in all\n", steps,
                settle_s, std::chrono::duration<double>(end - start).count());
    std::printf("%-44s %9s %9s %9s\n", "per step", "median", "p95", "max");
    const auto row = [](const char* what, const std::vector<double>& v) {
        std::printf("%-44s %6.2f ms %6.2f ms %6.2f ms\n", what, tavrelo::bench::percentile(v, 0.5),
                    tavrelo::bench::percentile(v, 0.95), *std::max_element(v.begin(), v.end()));
    };
    row("overhead (step - settle - device scan)", overhead);
    row("  of it: writing the results so far", save_ms);
    row("device scan (driver and emulator)", scan_ms);
    std::printf("after the last step (levels back, final files, report): %.1f ms\n", tail_ms);
    std::printf("stream frames sent meanwhile: %llu\n",
                static_cast<unsigned long long>(sender.sent()));
    std::printf("goal: overhead <= 20 ms a step\n");
    return 0;
}
