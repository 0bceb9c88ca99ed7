// bench_hpcs330pro: figures of the spectrometer driver.
//   BM_Decode3080      decode of one 3080-byte HPCS-330Pro frame
//   BM_FrameRounding/text, /exact
//                      the decode's roundings of one frame (two per spectrum
//                      point, one per metric): through printf and strtod as
//                      before, and as round_to does them now
//   BM_RecordJson      the decoded record as indented JSON text
//   BM_MeasureOverhead one measurement against the emulator in real time;
//                      counters: wall_ms, waits_ms (every sleep the driver
//                      asks for: reply waits and 30 ms polls) and
//                      overhead_ms = wall - waits, the driver's own cost.
#include <benchmark/benchmark.h>

#include <chrono>
#include <mutex>
#include <thread>

#include <tavrelo/rounding.hpp>

#include "hpcs330pro/frame_builder.hpp"
#include "hpcs330pro/hpcs330pro.hpp"
#include "hpcs_emulator/emulator.hpp"

namespace {

// Real time, with the sum of all requested sleeps kept aside.
class MeteredClock final : public hpcs::Clock {
  public:
    double now() override { return hpcs::system_clock()->now(); }
    void sleep(double seconds) override {
        hpcs::system_clock()->sleep(seconds);
        std::lock_guard guard(mutex_);
        slept_ += seconds;
    }
    double take_slept() {
        std::lock_guard guard(mutex_);
        const double s = slept_;
        slept_ = 0;
        return s;
    }

  private:
    std::mutex mutex_;
    double slept_ = 0;
};

void BM_Decode3080(benchmark::State& state) {
    const hpcs::Bytes frame = hpcs::build_frame(hpcs::synthetic_fields());
    for (auto _ : state) {
        benchmark::DoNotOptimize(hpcs::HPCS330Pro::decode(frame));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_Decode3080)->Unit(benchmark::kMicrosecond);

template <double (*Round)(double, int)>
void BM_FrameRounding(benchmark::State& state) {
    const hpcs::Measurement m =
        hpcs::HPCS330Pro::decode(hpcs::build_frame(hpcs::synthetic_fields()));
    for (auto _ : state) {
        double sum = 0.0;
        for (std::size_t i = 0; i < m.spectrum_nm.size(); ++i)
            sum += Round(m.spectrum_nm[i] + 1e-4, 3) + Round(m.spectrum_mw_m2_nm[i] + 1e-6, 5);
        for (const double metric : m.metrics)
            sum += Round(metric, 5);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_FrameRounding<tavrelo::detail::round_to_via_text>)
    ->Name("BM_FrameRounding/text")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameRounding<tavrelo::round_to>)
    ->Name("BM_FrameRounding/exact")
    ->Unit(benchmark::kMicrosecond);

void BM_RecordJson(benchmark::State& state) {
    const hpcs::Measurement m =
        hpcs::HPCS330Pro::decode(hpcs::build_frame(hpcs::synthetic_fields()));
    for (auto _ : state) {
        benchmark::DoNotOptimize(tavrelo::json::dump_indented(hpcs::to_json(m)));
    }
}
BENCHMARK(BM_RecordJson)->Unit(benchmark::kMicrosecond);

void BM_MeasureOverhead(benchmark::State& state) {
    hpcs_emu::Emulator emulator;
    auto clock = std::make_shared<MeteredClock>();
    hpcs::HPCS330Pro driver(emulator.slave_path(), clock);
    double wall = 0;
    double waits = 0;
    for (auto _ : state) {
        (void)clock->take_slept();
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(driver.measure());
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        waits += clock->take_slept();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["wall_ms"] = 1000.0 * wall / n;
    state.counters["waits_ms"] = 1000.0 * waits / n;
    state.counters["overhead_ms"] = 1000.0 * (wall - waits) / n;
}
BENCHMARK(BM_MeasureOverhead)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
