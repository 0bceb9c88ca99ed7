/*
 * Scores how closely a test spectrum matches a reference, with 100 for identical shapes. Both
 * spectra take the same path: they are checked, resampled to 1 nm over the band, summed into 30
 * bins and divided by their total, so absolute power drops out. The bin differences are then made
 * relative to the reference, weighted, smoothed and reduced to one rounded number. The reference
 * is either given by the caller or built from a colour temperature, as a Planckian or a daylight
 * spectrum. Failures in any step come back as the error of the Result.
 */
#include "colorimetry/ssi.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "colorimetry/grid.hpp"
#include "colorimetry/illuminants.hpp"
#include "tavrelo/rounding.hpp"

namespace colorimetry {
namespace {

// The SSI band and its 10-nm integration bins (Holm et al. 2016).
constexpr int kFirstNm = 375;
constexpr int kLastNm = 675;
constexpr std::size_t kSamples = kLastNm - kFirstNm + 1;  // 301
// Neighbouring bins share their edge sample, so 30 bins of 10 nm need 30 * 10 + 1 = 301 samples;
// changing the band or the bin count must keep this relation, or normalised_bins reads past the
// band.
constexpr std::size_t kBins = 30;

using Band = std::array<double, kSamples>;
using Bins = std::array<double, kBins>;

// Per-bin weights that play down the ends of the band (Holm et al. 2016).
constexpr Bins kBinWeights{4.0 / 15, 22.0 / 45, 32.0 / 45, 40.0 / 45, 44.0 / 45, 1,       1, 1,
                           1,        1,         1,         1,         1,         1,       1, 1,
                           1,        1,         1,         1,         1,         1,       1, 1,
                           1,        1,         1,         1,         11.0 / 15, 3.0 / 15};

// The spectrum at 375..675 nm by linear interpolation, zero outside its own
// first..last wavelength.
Band resample_band(std::span<const double> nm, std::span<const double> values) {
    // Starts at zero, so wavelengths skipped below count as dark.
    Band out{};
    // x only rises, so k never has to move back and one pass over the samples is enough.
    std::size_t k = 0;
    for (std::size_t i = 0; i < kSamples; ++i) {
        const double x = kFirstNm + static_cast<double>(i);
        // front() and back() need a non-empty spectrum, which bins_of ensures.
        if (x < nm.front() || x > nm.back()) {
            continue;
        }
        // Stops with nm[k + 1] at or above x, or at the last interval, so k + 1 stays a valid
        // index.
        while (k + 2 < nm.size() && nm[k + 1] < x) {
            ++k;
        }
        // With two or more samples this holds only where x equals the first wavelength; once k has
        // moved, nm[k] is below x.
        if (nm.size() == 1 || x <= nm[k]) {
            out[i] = values[k];
            continue;
        }
        // Samples of 1 at 380 nm and 2 at 385 nm give t = 0.4 and a value of 1.4 at 382 nm.
        const double t = (x - nm[k]) / (nm[k + 1] - nm[k]);
        out[i] = values[k] + t * (values[k + 1] - values[k]);
    }
    return out;
}

// Trapezoid sums over 11 samples per bin, normalised to a total of 1.
Result<Bins> normalised_bins(const Band& band) {
    Bins bins{};
    double total = 0.0;
    for (std::size_t b = 0; b < kBins; ++b) {
        const std::size_t first = 10 * b;
        // Edge samples count half in each of the two bins they touch. A flat spectrum of 1 gives
        // 0.5 * 2 + 9 = 10 per bin, 300 in total, and so a share of 1/30 each.
        double sum = 0.5 * (band[first] + band[first + 10]);
        for (std::size_t i = first + 1; i < first + 10; ++i) {
            sum += band[i];
        }
        bins[b] = sum;
        total += sum;
    }
    // Must come before the division. The negated comparison would also refuse a NaN total.
    if (!(total > 0.0)) {
        return make_error(ErrorKind::dark, "no power between 375 and 675 nm");
    }
    for (double& v : bins) {
        v /= total;
    }
    return bins;
}

Result<Bins> bins_of(const SpectralDistribution& sd, const char* which) {
    if (sd.size() < 2) {
        return make_error(ErrorKind::too_short,
                          std::string(which) + " spectrum has fewer than 2 samples");
    }
    // Without negative values no bin can cancel another, so a total of zero means that the band is
    // dark throughout.
    if (!sd.values_finite_non_negative()) {
        return make_error(ErrorKind::invalid_input,
                          std::string(which) + " spectrum has non-finite or negative values");
    }
    return normalised_bins(resample_band(sd.wavelengths(), sd.values()));
}

}  // namespace

Result<int> spectral_similarity_index(const SpectralDistribution& test,
                                      const SpectralDistribution& reference) {
    const Result<Bins> t = bins_of(test, "test");
    if (!t) {
        return t.error();
    }
    const Result<Bins> r = bins_of(reference, "reference");
    if (!r) {
        return r.error();
    }
    // Example: shares of 0.04 in the test and 1/30 in the reference give 0.00667 / 0.06667 = 0.1
    // before the bin weight.
    Bins weighted{};
    for (std::size_t i = 0; i < kBins; ++i) {
        // The 1/30 offset keeps bins with little reference power from
        // dominating (Holm et al. 2016).
        weighted[i] = kBinWeights[i] * ((*t)[i] - (*r)[i]) / ((*r)[i] + 1.0 / 30.0);
    }
    double sum_sq = 0.0;
    for (std::size_t i = 0; i < kBins; ++i) {
        // Missing neighbours at both ends count as zero. The three factors sum to 1, so smoothing
        // spreads a difference over adjacent bins: a lone 0.1 becomes 0.022, 0.056, 0.022.
        const double before = i > 0 ? weighted[i - 1] : 0.0;
        const double after = i + 1 < kBins ? weighted[i + 1] : 0.0;
        const double smoothed = 0.22 * before + 0.56 * weighted[i] + 0.22 * after;
        sum_sq += smoothed * smoothed;
    }
    // For that lone 0.1 the root is about 0.064, giving 100 - 2.05 = 97.95 and a score of 98.
    // There is no lower clamp, so very different spectra can score below zero.
    return static_cast<int>(tavrelo::round_half_even(100.0 - 32.0 * std::sqrt(sum_sq)));
}

Result<SpectralDistribution> ssi_reference(double cct_k) {
    // CCT-matched references are offered only inside this range; below
    // 4000 K the Planckian, from 4000 K the CIE daylight illuminant
    // (the CCT split of ANSI/IES TM-30-18).
    constexpr double kLowestK = 1000.0;
    constexpr double kHighestK = 20000.0;
    constexpr double kDaylightFromK = 4000.0;
    // Both limits are exclusive, and the negated form sends NaN to the error as well.
    if (!(cct_k > kLowestK && cct_k < kHighestK)) {
        return make_error(ErrorKind::out_of_range, "SSI: no reference outside 1000..20000 K");
    }
    if (cct_k < kDaylightFromK) {
        Result<std::vector<double>> planck = planck_spd(cct_k, kGrid360To780);
        if (!planck) {
            return planck.error();
        }
        // The grid must be the one passed to planck_spd, because uniform derives the wavelengths
        // from start and step alone. It covers the whole 375..675 nm band.
        return SpectralDistribution::uniform(kGrid360To780.start_nm, kGrid360To780.step_nm,
                                             std::move(planck).value());
    }
    Result<std::vector<double>> daylight = daylight_spd_5nm(cct_k);
    if (!daylight) {
        return daylight.error();
    }
    // The native CIE grid of the daylight components.
    constexpr double kDaylightFirstNm = 300.0;
    constexpr double kDaylightStepNm = 5.0;
    // The values stay at 5 nm here; resample_band later fills in the whole nanometres linearly.
    return SpectralDistribution::uniform(kDaylightFirstNm, kDaylightStepNm,
                                         std::move(daylight).value());
}

// The reference is built first, so a temperature out of range is reported before any fault in the
// test spectrum.
Result<int> spectral_similarity_index_at_cct(const SpectralDistribution& test, double cct_k) {
    const Result<SpectralDistribution> reference = ssi_reference(cct_k);
    if (!reference) {
        return reference.error();
    }
    return spectral_similarity_index(test, *reference);
}

}  // namespace colorimetry
