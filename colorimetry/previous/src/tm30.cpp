// Kept as it was before the speed work; see colorimetry/previous/README.md.
#include "colorimetry/previous/previous.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "cam02_model.hpp"
#include "colorimetry/chromaticity.hpp"
#include "colorimetry/grid.hpp"
#include "colorimetry/illuminants.hpp"
#include "colorimetry/tables.hpp"
#include "colorimetry/tristimulus.hpp"

namespace colorimetry::previous {
namespace {

constexpr std::size_t kMaxPoints = 401;  // 380..780 nm at 1 nm
using Spd = std::array<double, kMaxPoints>;

// The CCT band in which the reference mixes Planckian and daylight
// (ANSI/IES TM-30-18, section 4.3).
constexpr double kBlendStartK = 4000.0;
constexpr double kBlendEndK = 5000.0;
constexpr double kHueBinDeg = 360.0 / kTm30HueBins;

// Fidelity from a mean colour difference in CAM02-UCS: the 6.73 scale factor
// of ANSI/IES TM-30-18 and CIE 224:2017, with the logistic compression
// that keeps the index above zero.
double tm30_fidelity_scale(double delta_e) {
    return 10.0 * std::log1p(std::exp((100.0 - 6.73 * delta_e) / 10.0));
}

struct WorkingSpectrum {
    Grid grid;
    Spd values{};
};

bool on_whole_nm_step(const SpectralDistribution& sd, int step) {
    if (!sd.is_uniform() || sd.interval() != static_cast<double>(step)) {
        return false;
    }
    const double first = sd.first_nm();
    return first == std::floor(first) && std::fmod(first - kGrid380To780.start_nm, step) == 0.0;
}

// The test on 380..780 nm at its own step; zero where it has no sample.
WorkingSpectrum take_samples(const SpectralDistribution& sd, int step) {
    WorkingSpectrum out{Grid{kGrid380To780.start_nm, kGrid380To780.end_nm, step}};
    const auto nm = sd.wavelengths();
    const auto values = sd.values();
    for (std::size_t i = 0; i < nm.size(); ++i) {
        const double offset = nm[i] - out.grid.start_nm;
        if (offset < 0.0 || nm[i] > out.grid.end_nm) {
            continue;
        }
        out.values[static_cast<std::size_t>(offset) / static_cast<std::size_t>(step)] = values[i];
    }
    return out;
}

Result<WorkingSpectrum> working_spectrum(const SpectralDistribution& test) {
    if (test.size() < 2) {
        return make_error(ErrorKind::too_short, "TM-30 needs at least 2 samples");
    }
    if (!test.values_finite_non_negative()) {
        return make_error(ErrorKind::invalid_input, "TM-30: non-finite or negative values");
    }
    for (const int step : {1, 5}) {
        if (on_whole_nm_step(test, step)) {
            return take_samples(test, step);
        }
    }
    // Any other grid: interpolated at the whole nanometres of 380..780 nm
    // (Sprague for uniform data, the not-a-knot spline for irregular data),
    // then zero where the test has no data, as on the direct path.
    Result<std::vector<double>> aligned = align(test, kGrid380To780);
    if (!aligned) {
        return aligned.error();
    }
    WorkingSpectrum out{kGrid380To780};
    for (std::size_t i = 0; i < kGrid380To780.size(); ++i) {
        const double nm = kGrid380To780.nm_at(i);
        out.values[i] = nm < test.first_nm() || nm > test.last_nm() ? 0.0 : (*aligned)[i];
    }
    return out;
}

const SpectralTable& ces_table(int step) {
    return table(step == 1 ? TableId::ces_1nm : TableId::ces_5nm);
}

Result<std::vector<double>> reference_spd(double cct_k, const Grid& grid, Tm30Reference& kind) {
    if (cct_k < kBlendStartK) {
        kind = Tm30Reference::planckian;
        return previous::planck_spd(cct_k, grid);
    }
    Result<std::vector<double>> daylight =
        daylight_spd(cct_k, grid, DaylightInterpolation::sprague_components);
    if (!daylight) {
        return daylight.error();
    }
    if (cct_k > kBlendEndK) {
        kind = Tm30Reference::daylight;
        return daylight;
    }
    kind = Tm30Reference::blend;
    Result<std::vector<double>> planck = previous::planck_spd(cct_k, grid);
    if (!planck) {
        return planck.error();
    }
    // Each part is brought to the same luminance before mixing.
    const double y_planck = tristimulus_sum(*planck, grid, Observer::cie1931_2deg).Y;
    const double y_daylight = tristimulus_sum(*daylight, grid, Observer::cie1931_2deg).Y;
    const double m = (cct_k - kBlendStartK) / (kBlendEndK - kBlendStartK);
    std::vector<double> mixed(grid.size());
    for (std::size_t i = 0; i < mixed.size(); ++i) {
        mixed[i] = (1.0 - m) * (*planck)[i] / y_planck + m * (*daylight)[i] / y_daylight;
    }
    return mixed;
}

using SampleColours = std::array<Cam02UcsColour, kTm30Samples>;

// Per wavelength, the 10° weights S·x̄10, S·ȳ10, S·z̄10 of the test (0..2)
// and of the reference (3..5), side by side so that one sample's six sums
// read one contiguous row per wavelength.
using Weights = std::array<std::array<double, 6>, kMaxPoints>;

struct SourceWhite {
    double k = 0.0;  // scale that brings the white to Y = 100
    Xyz white{};
};

Result<SourceWhite> add_weights(std::span<const double> spd, const Grid& grid, std::size_t slot,
                                Weights& weights) {
    const Cmf& obs = cmf(Observer::cie1964_10deg);
    double sx = 0.0, sy = 0.0, sz = 0.0;
    for (std::size_t i = 0; i < grid.size(); ++i) {
        const std::size_t c = obs.index(grid.nm_at(i));
        auto& row = weights[i];
        row[slot] = spd[i] * obs.x[c];
        row[slot + 1] = spd[i] * obs.y[c];
        row[slot + 2] = spd[i] * obs.z[c];
        sx += row[slot];
        sy += row[slot + 1];
        sz += row[slot + 2];
    }
    if (!(sy > 0.0)) {
        return make_error(ErrorKind::dark, "TM-30: no light for the 10° observer");
    }
    const double k = 100.0 / sy;
    return SourceWhite{k, Xyz{k * sx, k * sy, k * sz}};
}

struct ColourPair {
    SampleColours test;
    SampleColours ref;
};

using Sums = std::array<double, 6>;

// Σ weights·R over the grid for one sample, four wavelengths at a time:
// four independent sets of sums keep the adder busy where one set would
// wait on its own previous result.
Sums sample_sums(const Weights& weights, const double* r, std::size_t n) {
    std::array<Sums, 4> part{};
    std::size_t i = 0;
    for (; i + 3 < n; i += 4) {
        // Fully unrolled, so that the sums stay in registers.
#pragma GCC unroll 4
        for (std::size_t lane = 0; lane < 4; ++lane) {
#pragma GCC unroll 6
            for (std::size_t c = 0; c < 6; ++c) {
                part[lane][c] += weights[i + lane][c] * r[i + lane];
            }
        }
    }
    for (; i < n; ++i) {
        for (std::size_t c = 0; c < 6; ++c) {
            part[0][c] += weights[i][c] * r[i];
        }
    }
    Sums sum{};
    for (std::size_t c = 0; c < 6; ++c) {
        sum[c] = (part[0][c] + part[1][c]) + (part[2][c] + part[3][c]);
    }
    return sum;
}

// The 99 CES in CAM02-UCS under the test and under the reference source.
Result<ColourPair> ces_colours(std::span<const double> test, std::span<const double> ref,
                               const Grid& grid) {
    const SpectralTable& ces = ces_table(grid.step_nm);
    if (ces.columns.size() != kTm30Samples || ces.wavelengths_nm.size() != grid.size() ||
        ces.wavelengths_nm.front() != grid.start_nm) {
        return make_error(ErrorKind::data, "TM-30: the CES table does not fit the grid");
    }
    Weights weights;
    const Result<SourceWhite> test_white = add_weights(test, grid, 0, weights);
    if (!test_white) {
        return test_white.error();
    }
    const Result<SourceWhite> ref_white = add_weights(ref, grid, 3, weights);
    if (!ref_white) {
        return ref_white.error();
    }
    const Cam02UcsModel test_model(test_white->white);
    const Cam02UcsModel ref_model(ref_white->white);
    const double kt = test_white->k;
    const double kr = ref_white->k;
    ColourPair out;
    for (std::size_t s = 0; s < kTm30Samples; ++s) {
        const Sums sum = sample_sums(weights, ces.columns[s].data(), grid.size());
        out.test[s] = test_model.convert(Xyz{kt * sum[0], kt * sum[1], kt * sum[2]});
        out.ref[s] = ref_model.convert(Xyz{kr * sum[3], kr * sum[4], kr * sum[5]});
    }
    return out;
}

double bin_angle_rad(std::size_t bin) {
    return (kHueBinDeg * static_cast<double>(bin) + kHueBinDeg / 2.0) * std::numbers::pi / 180.0;
}

// Signed area of the polygon through the bin averages, in bin order.
double polygon_area(const std::array<double, kTm30HueBins>& a,
                    const std::array<double, kTm30HueBins>& b) {
    double twice = 0.0;
    for (std::size_t j = 0; j < kTm30HueBins; ++j) {
        const std::size_t next = (j + 1) % kTm30HueBins;
        twice += a[j] * b[next] - b[j] * a[next];
    }
    return twice / 2.0;
}

void fill_indices(const SampleColours& test, const SampleColours& ref, Tm30Result& out) {
    std::array<double, kTm30HueBins> count{}, de_sum{}, at{}, bt{}, ar{}, br{};
    double de_total = 0.0;
    for (std::size_t s = 0; s < kTm30Samples; ++s) {
        const double de = std::sqrt(std::pow(test[s].j_prime - ref[s].j_prime, 2) +
                                    std::pow(test[s].a_prime - ref[s].a_prime, 2) +
                                    std::pow(test[s].b_prime - ref[s].b_prime, 2));
        out.rf_ces[s] = tm30_fidelity_scale(de);
        de_total += de;
        const auto bin = std::min<std::size_t>(
            static_cast<std::size_t>(std::floor(ref[s].hue_deg / kHueBinDeg)), kTm30HueBins - 1);
        count[bin] += 1.0;
        de_sum[bin] += de;
        at[bin] += test[s].a_prime;
        bt[bin] += test[s].b_prime;
        ar[bin] += ref[s].a_prime;
        br[bin] += ref[s].b_prime;
    }
    out.rf = tm30_fidelity_scale(de_total / static_cast<double>(kTm30Samples));
    // An empty bin divides 0 by 0: NaN in that bin and in the gamut area.
    for (std::size_t j = 0; j < kTm30HueBins; ++j) {
        at[j] /= count[j];
        bt[j] /= count[j];
        ar[j] /= count[j];
        br[j] /= count[j];
        out.rf_hj[j] = tm30_fidelity_scale(de_sum[j] / count[j]);
        const double da = at[j] - ar[j];
        const double db = bt[j] - br[j];
        const double radius = std::hypot(ar[j], br[j]);
        const double theta = bin_angle_rad(j);
        out.rcs_hj[j] = 100.0 * (da * std::cos(theta) + db * std::sin(theta)) / radius;
        out.rhs_hj[j] = (-da * std::sin(theta) + db * std::cos(theta)) / radius;
    }
    out.rg = 100.0 * polygon_area(at, bt) / polygon_area(ar, br);
}

Result<Tm30Result> evaluate(std::span<const double> spd, const Grid& grid) {
    const Xyz xyz = tristimulus_sum(spd, grid, Observer::cie1931_2deg);
    const Result<Uv> uv = uv1960_from(xyz);
    if (!uv) {
        return make_error(ErrorKind::dark, "TM-30: no light in 380..780 nm");
    }
    const Result<CctDuv> cct = previous::cct_ohno(*uv, PlanckTable::to_25000k);
    if (!cct) {
        return cct.error();
    }
    Tm30Result out;
    out.cct_k = cct->cct_k;
    out.duv = cct->duv;
    out.cct_at_table_edge = cct->at_table_edge;
    const Result<std::vector<double>> ref = reference_spd(out.cct_k, grid, out.reference);
    if (!ref) {
        return make_error(ref.error().kind,
                          "TM-30: no reference illuminant: " + ref.error().message);
    }
    const Result<ColourPair> colours = ces_colours(spd, *ref, grid);
    if (!colours) {
        return colours.error();
    }
    fill_indices(colours->test, colours->ref, out);
    if (!std::isfinite(out.rf)) {
        return make_error(ErrorKind::out_of_range,
                          "TM-30: the colour appearance of the samples is undefined");
    }
    return out;
}

}  // namespace

Result<Tm30Result> tm30(const SpectralDistribution& test) {
    const Result<WorkingSpectrum> work = working_spectrum(test);
    if (!work) {
        return work.error();
    }
    return evaluate(std::span<const double>(work->values.data(), work->grid.size()), work->grid);
}

}  // namespace colorimetry::previous
