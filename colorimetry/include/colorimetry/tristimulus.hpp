#pragma once
// Tristimulus values of a spectrum as an emitter (equal-energy weighting).
#include <span>

#include "colorimetry/grid.hpp"
#include "colorimetry/result.hpp"
#include "colorimetry/spectral_distribution.hpp"
#include "colorimetry/tables.hpp"

namespace colorimetry {

struct Xyz {
    double X;
    double Y;
    double Z;
};

// The default integration of a spectrum as an emitter, normalised so that
// k = 100 / Σ ȳ·Δλ over the observer cut to 360..780 nm:
// - 1-nm spectra are aligned to 360..780 nm at 1 nm and summed;
// - 5-nm spectra are aligned to 360..780 nm at 5 nm and summed with the
//   observer taken at those wavelengths (Δλ = 5);
// - any other grid, irregular ones included (a device grid), is interpolated
//   at whole nanometres (Sprague if uniform, else a not-a-knot spline, as
//   resample_whole_nm does) and summed at 1 nm.
// Fails on fewer than 2 samples or non-finite values. Negative samples are
// integrated as they are; a dark or negative total fails in the
// chromaticity functions (X + Y + Z must be positive).
Result<Xyz> tristimulus_emitter(const SpectralDistribution& sd,
                                Observer observer = Observer::cie1931_2deg);

// Plain sums Σ S·cmf·step on `grid` (which must lie in 360..830 nm);
// `spd` holds one value per grid point. No normalisation.
Xyz tristimulus_sum(std::span<const double> spd, const Grid& grid, Observer observer);
// The same weighted by a reflectance on the same grid: Σ S·R·cmf·step.
Xyz tristimulus_sum(std::span<const double> spd, std::span<const double> reflectance,
                    const Grid& grid, Observer observer);

}  // namespace colorimetry
