#pragma once
// The colour methods as they were before they were made fast, kept unchanged
// as the yardstick of the fast ones: the tests compare both over thousands
// of random spectra, and the benchmarks time both in one run. Only tests and
// benchmarks link this library.
#include <span>
#include <vector>

#include "colorimetry/cct.hpp"
#include "colorimetry/colour_rendering.hpp"
#include "colorimetry/cqs.hpp"
#include "colorimetry/grid.hpp"
#include "colorimetry/result.hpp"
#include "colorimetry/spectral_distribution.hpp"
#include "colorimetry/tm30.hpp"

namespace colorimetry::previous {

Result<ColourRendering> colour_rendering(const SpectralDistribution& test);
Result<CqsResult> cqs(const SpectralDistribution& test);
Result<Tm30Result> tm30(const SpectralDistribution& test);

// Ohno's method with a linear search, its table computed from Planck's law
// on first use (about 20 ms).
Result<CctDuv> cct_ohno(const Uv& uv, PlanckTable which = PlanckTable::to_100000k);

// Planck's law with a pow and an expm1 per wavelength.
Result<std::vector<double>> planck_spd(double temperature_k, const Grid& grid);

}  // namespace colorimetry::previous
