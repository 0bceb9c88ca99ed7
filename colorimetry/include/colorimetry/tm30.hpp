#pragma once
// ANSI/IES TM-30-18 colour rendition: fidelity Rf, gamut Rg, the 16 hue-bin
// figures and the 99 per-sample fidelity values, with the CCT and Duv the
// method derives for its reference illuminant.
#include <array>
#include <cstddef>

#include "colorimetry/cct.hpp"
#include "colorimetry/result.hpp"
#include "colorimetry/spectral_distribution.hpp"

namespace colorimetry {

inline constexpr std::size_t kTm30HueBins = 16;
inline constexpr std::size_t kTm30Samples = 99;

enum class Tm30Reference {
    planckian,  // CCT below 4000 K
    blend,      // 4000..5000 K: Planckian and CIE daylight mixed at equal luminance
    daylight,   // CCT above 5000 K
};

struct Tm30Result {
    double rf = 0.0;     // fidelity index, from the mean colour difference of the 99 CES
    double rg = 0.0;     // gamut index; NaN when a hue bin holds no sample
    double cct_k = 0.0;  // Ohno (2013) on the 1000..25000 K table, 2° observer
    double duv = 0.0;
    // The CCT came from the edge of the Planckian table (a deep red source):
    // an extrapolation, reported as the method computes it.
    bool cct_at_table_edge = false;
    Tm30Reference reference = Tm30Reference::planckian;
    // Hue bin j covers reference hue angles [22.5j, 22.5(j + 1)) degrees.
    // A bin without samples (only for extreme sources) holds NaN.
    std::array<double, kTm30HueBins> rf_hj{};   // local fidelity Rf,hj
    std::array<double, kTm30HueBins> rcs_hj{};  // local chroma shift Rcs,hj, in %
    std::array<double, kTm30HueBins> rhs_hj{};  // local hue shift Rhs,hj (fraction)
    std::array<double, kTm30Samples> rf_ces{};  // Rf,CESi, CES01 first
};

// The TM-30-18 evaluation of `test`.
// - A uniform spectrum at 1 or 5 nm on whole nanometres is taken as it is,
//   on 380..780 nm at its own step with the CES table of that step.
// - Any other grid (a device grid at 620/670 nm, 2 nm, 10 nm ...) is
//   interpolated at the whole nanometres of 380..780 nm (the not-a-knot
//   spline, or Sprague for uniform data) and evaluated at 1 nm.
// - Inside 380..780 nm, wavelengths the test does not cover count as zero.
// Fails on fewer than 2 samples, negative or non-finite values, a spectrum
// without light in 380..780 nm, or a CCT whose reference illuminant is not
// defined (above the end of the CIE daylight locus at 25000 K).
Result<Tm30Result> tm30(const SpectralDistribution& test);

// The same for a spectrum already on `kGrid380To780` (401 values at 1 nm).
Result<Tm30Result> tm30_380_780(std::span<const double> test);

}  // namespace colorimetry
