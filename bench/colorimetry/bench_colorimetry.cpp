// Time per spectrum of each colorimetric method, and of the full
// colour-quality evaluation the light-calculation library runs (Ra, Qa,
// TM-30 with its hue bins, SSI), on two inputs:
//   - "1nm":    380..780 nm at 1 nm (401 values);
//   - "device": the spectrometer's grid, 671 points over 380..1000 nm at
//               620/670 nm, which every method first resamples.
// The spectrum is the simulated device's curve, a blue LED with a phosphor.
// Before the timed runs, the cost of the first evaluation (building the
// embedded tables and the Planckian table once) is printed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "colorimetry/cct.hpp"
#include "colorimetry/chromaticity.hpp"
#include "colorimetry/colour_rendering.hpp"
#include "colorimetry/cqs.hpp"
#include "colorimetry/ssi.hpp"
#include "colorimetry/tm30.hpp"
#include "colorimetry/tristimulus.hpp"

namespace {

using colorimetry::SpectralDistribution;

double led_model(double nm) {
    return 0.62 * std::exp(-0.5 * std::pow((nm - 452.0) / 12.0, 2)) +
           0.55 * std::exp(-0.5 * std::pow((nm - 560.0) / 55.0, 2));
}

SpectralDistribution one_nm_spectrum() {
    std::vector<double> v;
    for (int nm = 380; nm <= 780; ++nm) {
        v.push_back(led_model(nm));
    }
    return SpectralDistribution::uniform(380.0, 1.0, v);
}

SpectralDistribution device_spectrum() {
    std::vector<double> nm, v;
    for (int i = 0; i < 671; ++i) {
        // Wavelengths written to 3 decimals, as the device reports them.
        nm.push_back(std::round((380.0 + i * 620.0 / 670.0) * 1000.0) / 1000.0);
        v.push_back(led_model(nm.back()));
    }
    return SpectralDistribution::from_samples(nm, v).value();
}

const SpectralDistribution& spectrum(int64_t which) {
    static const SpectralDistribution one_nm = one_nm_spectrum();
    static const SpectralDistribution device = device_spectrum();
    return which == 0 ? one_nm : device;
}

void label(benchmark::State& state) {
    state.SetLabel(state.range(0) == 0 ? "1nm" : "device");
}

// Ra, Qa, TM-30 and SSI at the TM-30 CCT: what one calculation record needs.
bool full_evaluation(const SpectralDistribution& sd) {
    const auto ra = colorimetry::colour_rendering(sd);
    const auto qa = colorimetry::cqs(sd);
    const auto tm = colorimetry::tm30(sd);
    bool ok = ra.ok() && qa.ok() && tm.ok();
    if (tm.ok()) {
        ok = colorimetry::spectral_similarity_index_at_cct(sd, tm->cct_k).ok() && ok;
    }
    return ok;
}

void BM_TristimulusXy(benchmark::State& state) {
    const SpectralDistribution& sd = spectrum(state.range(0));
    for (auto _ : state) {
        const auto xyz = colorimetry::tristimulus_emitter(sd);
        benchmark::DoNotOptimize(colorimetry::xy_from(*xyz));
    }
    label(state);
}

void BM_McCamy(benchmark::State& state) {
    const SpectralDistribution& sd = spectrum(state.range(0));
    for (auto _ : state) {
        const auto xy = colorimetry::xy_from(*colorimetry::tristimulus_emitter(sd));
        benchmark::DoNotOptimize(colorimetry::cct_mccamy(*xy));
    }
    label(state);
}

void BM_Ohno(benchmark::State& state) {
    const SpectralDistribution& sd = spectrum(state.range(0));
    for (auto _ : state) {
        const auto uv = colorimetry::uv1960_from(*colorimetry::tristimulus_emitter(sd));
        benchmark::DoNotOptimize(colorimetry::cct_ohno(*uv));
    }
    label(state);
}

void BM_Ra(benchmark::State& state) {
    const SpectralDistribution& sd = spectrum(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(colorimetry::colour_rendering(sd));
    }
    label(state);
}

void BM_Qa(benchmark::State& state) {
    const SpectralDistribution& sd = spectrum(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(colorimetry::cqs(sd));
    }
    label(state);
}

void BM_Tm30(benchmark::State& state) {
    const SpectralDistribution& sd = spectrum(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(colorimetry::tm30(sd));
    }
    label(state);
}

void BM_Ssi(benchmark::State& state) {
    const SpectralDistribution& sd = spectrum(state.range(0));
    const double cct = colorimetry::tm30(sd)->cct_k;
    for (auto _ : state) {
        benchmark::DoNotOptimize(colorimetry::spectral_similarity_index_at_cct(sd, cct));
    }
    label(state);
}

void BM_FullEvaluation(benchmark::State& state) {
    const SpectralDistribution& sd = spectrum(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(full_evaluation(sd));
    }
    label(state);
}

BENCHMARK(BM_TristimulusXy)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_McCamy)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ohno)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ra)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Qa)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Tm30)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ssi)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullEvaluation)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = full_evaluation(spectrum(0));
    const std::chrono::duration<double, std::milli> first =
        std::chrono::steady_clock::now() - start;
    std::printf("first full evaluation, tables built on first use: %.1f ms (%s)\n", first.count(),
                ok ? "ok" : "FAILED");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return ok ? 0 : 1;
}
