#pragma once
// CIE 13.3-1995 colour rendering: R1..R14 and Ra.
#include <array>
#include <span>

#include "colorimetry/result.hpp"
#include "colorimetry/spectral_distribution.hpp"

namespace colorimetry {

enum class ReferenceKind { planckian, daylight };

struct ColourRendering {
    double ra;                 // mean of R1..R8
    std::array<double, 14> r;  // R1..R14
    double cct_k;              // Robertson CCT that chose the reference
    ReferenceKind reference;   // Planckian below 5000 K, CIE daylight from 5000 K
};

// The test spectrum is aligned to 360..780 nm at 1 nm (automatic
// interpolation, end values repeated), so any grid works, a device grid
// included. Fails on fewer than 2 samples, non-finite values, a dark or
// negative total (Y ≤ 0), or a CCT above 25000 K, where the daylight locus
// ends. Below 1667 K the Robertson table holds the CCT at 1667 K.
Result<ColourRendering> colour_rendering(const SpectralDistribution& test);

// The same for a test already on 360..780 nm at 1 nm (421 values).
Result<ColourRendering> colour_rendering_360_780(std::span<const double> test);

}  // namespace colorimetry
