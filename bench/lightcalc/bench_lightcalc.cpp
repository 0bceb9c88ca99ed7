// bench_lightcalc: figures for the light-calculation library.
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "lightcalc/compute.hpp"
#include "spectrum_io/spectrum_file.hpp"
#include "lightcalc/tables.hpp"

namespace {

// A phosphor-converted white LED shape: a blue pump at 450 nm and a broad
// phosphor band at 560 nm, in mW/m²/nm.
double white_led(double nm) {
    const double pump = std::exp(-0.5 * std::pow((nm - 450.0) / 10.0, 2.0));
    const double phosphor = 0.6 * std::exp(-0.5 * std::pow((nm - 560.0) / 50.0, 2.0));
    return 100.0 * (pump + phosphor);
}

struct Spectrum {
    std::vector<double> nm;
    std::vector<double> mw;
};

// The expected input of compute: 380..1050 nm at 1 nm.
Spectrum whole_nm() {
    Spectrum s;
    for (int w = 380; w <= 1050; ++w) {
        s.nm.push_back(w);
        s.mw.push_back(white_led(w));
    }
    return s;
}

// An HPCS-330Pro grid: 671 points over 380..1000 nm.
Spectrum device_grid() {
    Spectrum s;
    for (int i = 0; i < 671; ++i) {
        const double nm = std::round((380.0 + i * 620.0 / 670.0) * 1000.0) / 1000.0;
        s.nm.push_back(nm);
        s.mw.push_back(white_led(nm));
    }
    return s;
}

void BM_ComputeFullRecord(benchmark::State& state) {
    const Spectrum s = whole_nm();
    benchmark::DoNotOptimize(lightcalc::compute(s.nm, s.mw));  // load tables and facility
    for (auto _ : state) {
        benchmark::DoNotOptimize(lightcalc::compute(s.nm, s.mw));
    }
}
BENCHMARK(BM_ComputeFullRecord)->Unit(benchmark::kMillisecond);

void BM_ComputeRadiometricOnly(benchmark::State& state) {
    const Spectrum s = whole_nm();
    const lightcalc::Tables& t = lightcalc::tables();
    for (auto _ : state) {
        benchmark::DoNotOptimize(lightcalc::compute(t, s.nm, s.mw, lightcalc::Blocks::Radiometric));
    }
}
BENCHMARK(BM_ComputeRadiometricOnly)->Unit(benchmark::kMicrosecond);

void BM_ResampleDeviceGrid(benchmark::State& state) {
    const Spectrum s = device_grid();
    for (auto _ : state) {
        benchmark::DoNotOptimize(spectrum_io::prepare_for_compute(s.nm, s.mw));
    }
}
BENCHMARK(BM_ResampleDeviceGrid)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
