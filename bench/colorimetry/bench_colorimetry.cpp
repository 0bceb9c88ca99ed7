// Time per spectrum of each colorimetric method, and of the full
// colour-quality evaluation the light-calculation library runs (Ra, Qa,
// TM-30 with its hue bins, SSI), each next to the previous implementation
// (colorimetry::previous) where one was rewritten for speed, on two inputs:
//   - "1nm":    380..780 nm at 1 nm (401 values);
//   - "device": the spectrometer's grid, 671 points over 380..1000 nm at
//               620/670 nm, which every method first resamples.
// The spectrum is the simulated device's curve, a blue LED with a phosphor.
// Before the timed runs, the first evaluation of a fresh process (tables
// built on first use) is timed for both; after them, a summary table.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "colorimetry/cct.hpp"
#include "colorimetry/chromaticity.hpp"
#include "colorimetry/colour_rendering.hpp"
#include "colorimetry/cqs.hpp"
#include "colorimetry/previous/previous.hpp"
#include "colorimetry/ssi.hpp"
#include "colorimetry/tm30.hpp"
#include "colorimetry/tristimulus.hpp"
#include "sample_sums.hpp"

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

// Which implementation a row times: the previous one (kept unchanged in
// colorimetry::previous) or the library's.
enum Method : int64_t { kPrevious = 0, kNow = 1 };

void label(benchmark::State& state) {
    std::string text = state.range(0) == 0 ? "1nm" : "device";
    if (state.range(1) == kPrevious) {
        text += ", previous";
    }
    state.SetLabel(text);
}

// Ra, Qa, TM-30 and SSI at the TM-30 CCT: what one calculation record needs.
template <Method method>
bool full_evaluation(const SpectralDistribution& sd) {
    const auto ra = method == kNow ? colorimetry::colour_rendering(sd)
                                   : colorimetry::previous::colour_rendering(sd);
    const auto qa = method == kNow ? colorimetry::cqs(sd) : colorimetry::previous::cqs(sd);
    const auto tm = method == kNow ? colorimetry::tm30(sd) : colorimetry::previous::tm30(sd);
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
    const bool now = state.range(1) == kNow;
    for (auto _ : state) {
        const auto uv = colorimetry::uv1960_from(*colorimetry::tristimulus_emitter(sd));
        benchmark::DoNotOptimize(now ? colorimetry::cct_ohno(*uv)
                                     : colorimetry::previous::cct_ohno(*uv));
    }
    label(state);
}

void BM_Ra(benchmark::State& state) {
    const SpectralDistribution& sd = spectrum(state.range(0));
    const bool now = state.range(1) == kNow;
    for (auto _ : state) {
        benchmark::DoNotOptimize(now ? colorimetry::colour_rendering(sd)
                                     : colorimetry::previous::colour_rendering(sd));
    }
    label(state);
}

void BM_Qa(benchmark::State& state) {
    const SpectralDistribution& sd = spectrum(state.range(0));
    const bool now = state.range(1) == kNow;
    for (auto _ : state) {
        benchmark::DoNotOptimize(now ? colorimetry::cqs(sd) : colorimetry::previous::cqs(sd));
    }
    label(state);
}

void BM_Tm30(benchmark::State& state) {
    const SpectralDistribution& sd = spectrum(state.range(0));
    const bool now = state.range(1) == kNow;
    for (auto _ : state) {
        benchmark::DoNotOptimize(now ? colorimetry::tm30(sd) : colorimetry::previous::tm30(sd));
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
    const bool now = state.range(1) == kNow;
    for (auto _ : state) {
        benchmark::DoNotOptimize(now ? full_evaluation<kNow>(sd) : full_evaluation<kPrevious>(sd));
    }
    label(state);
}

// Both spectra; `compared` rows also run the previous implementation, just
// before the current one.
void spectra_and_methods(benchmark::internal::Benchmark* b, bool compared) {
    for (const int64_t which : {0, 1}) {
        if (compared) {
            b->Args({which, kPrevious});
        }
        b->Args({which, kNow});
    }
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_TristimulusXy)->Apply([](auto* b) { spectra_and_methods(b, false); });
BENCHMARK(BM_McCamy)->Apply([](auto* b) { spectra_and_methods(b, false); });
BENCHMARK(BM_Ohno)->Apply([](auto* b) { spectra_and_methods(b, true); });
BENCHMARK(BM_Ra)->Apply([](auto* b) { spectra_and_methods(b, true); });
BENCHMARK(BM_Qa)->Apply([](auto* b) { spectra_and_methods(b, true); });
BENCHMARK(BM_Tm30)->Apply([](auto* b) { spectra_and_methods(b, true); });
BENCHMARK(BM_Ssi)->Apply([](auto* b) { spectra_and_methods(b, false); });
BENCHMARK(BM_FullEvaluation)->Apply([](auto* b) { spectra_and_methods(b, true); });

// The console rows as usual, and each row's time kept for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    // Colours only on a terminal, as the library's own reporter does.
    SummaryReporter()
        : ConsoleReporter(isatty(fileno(stdout)) != 0 ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration) {
                times_[run.run_name.function_name + "/" + run.run_name.args] =
                    run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Microseconds of `function` on the 1-nm spectrum, or a negative value
    // when that row did not run (a --benchmark_filter left it out).
    double micros(const std::string& function, Method method) const {
        const auto it = times_.find(function + "/0/" + std::to_string(method));
        return it == times_.end() ? -1.0 : it->second;
    }

  private:
    std::map<std::string, double> times_;
};

// The first full evaluation of a process, tables built on first use.
double first_evaluation_ms(Method method) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = method == kNow ? full_evaluation<kNow>(spectrum(0))
                                   : full_evaluation<kPrevious>(spectrum(0));
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    return ok ? took.count() : -1.0;
}

// The same in a fresh process of this program, so that neither method
// finds the other's tables built.
double fresh_first_evaluation_ms(const char* self, Method method) {
    const std::string command =
        std::string(self) + " --first-evaluation=" + (method == kNow ? "now" : "previous");
    FILE* child = popen(command.c_str(), "r");
    if (child == nullptr) {
        return -1.0;
    }
    double ms = -1.0;
    if (std::fscanf(child, "%lf", &ms) != 1) {
        ms = -1.0;
    }
    return pclose(child) == 0 ? ms : -1.0;
}

void print_row(const char* what, double previous, double now, const char* goal) {
    if (previous < 0.0 || now < 0.0) {
        return;
    }
    std::printf("%-44s %10.1f %10.1f   %-10s %5.1fx\n", what, previous, now, goal, previous / now);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strncmp(argv[1], "--first-evaluation=", 19) == 0) {
        const Method method = std::strcmp(argv[1] + 19, "now") == 0 ? kNow : kPrevious;
        std::printf("%.3f\n", first_evaluation_ms(method));
        return 0;
    }
    const double first_previous = fresh_first_evaluation_ms(argv[0], kPrevious);
    const double first_now = fresh_first_evaluation_ms(argv[0], kNow);
    std::printf("sample sums on this CPU: %zu doubles per vector\n",
                colorimetry::detail::weighted_sums_lanes());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%-44s %10s %10s   %-10s %6s\n", "1-nm spectrum, 380..780 nm", "previous", "now",
                "goal", "gain");
    print_row("first full evaluation, fresh process (ms)", first_previous, first_now, "<= 5");
    print_row("full evaluation: Ra, Qa, TM-30, SSI (us)",
              reporter.micros("BM_FullEvaluation", kPrevious),
              reporter.micros("BM_FullEvaluation", kNow), "<= 60");
    print_row("TM-30 (us)", reporter.micros("BM_Tm30", kPrevious), reporter.micros("BM_Tm30", kNow),
              "<= 35");
    print_row("CIE 13.3 Ra (us)", reporter.micros("BM_Ra", kPrevious),
              reporter.micros("BM_Ra", kNow), "");
    print_row("CQS Qa (us)", reporter.micros("BM_Qa", kPrevious), reporter.micros("BM_Qa", kNow),
              "");
    print_row("Ohno CCT with its tristimulus values (us)", reporter.micros("BM_Ohno", kPrevious),
              reporter.micros("BM_Ohno", kNow), "");
    return first_previous >= 0.0 && first_now >= 0.0 ? 0 : 1;
}
