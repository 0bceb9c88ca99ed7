// The figures of one scan (illuminance, x, y, u′v′, CCT, Duv, Ra, R9, Rf,
// Rg) on an HPCS-330Pro's 671-point grid: with the grid interpolated once
// and shared by every method, and with each method interpolating it on its
// own as before. Goal: ≤ 50 µs a scan.
#include <benchmark/benchmark.h>

#include <vector>

#include "series/evaluate.hpp"
#include "series/luminaire.hpp"

namespace {

struct Scan {
    std::vector<double> nm = series::device_grid();
    std::vector<double> values;
    Scan() {
        series::LuminaireState state;
        state.warm = 0.6;
        state.cool = 0.8;
        state.seconds_lit = 600.0;
        values = series::LuminaireModel{}.spectrum(nm, state);
    }
};

void BM_EvaluateShared(benchmark::State& state) {
    const Scan scan;
    for (auto _ : state)
        benchmark::DoNotOptimize(series::evaluate(scan.nm, scan.values));
}
BENCHMARK(BM_EvaluateShared)->Unit(benchmark::kMicrosecond);

void BM_EvaluateSeparately(benchmark::State& state) {
    const Scan scan;
    for (auto _ : state)
        benchmark::DoNotOptimize(series::evaluate_separately(scan.nm, scan.values));
}
BENCHMARK(BM_EvaluateSeparately)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
