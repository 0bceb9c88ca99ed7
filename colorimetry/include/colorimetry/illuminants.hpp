#pragma once
// Reference illuminants: Planckian radiators and the CIE daylight series.
#include <vector>

#include "colorimetry/chromaticity.hpp"
#include "colorimetry/grid.hpp"
#include "colorimetry/result.hpp"

namespace colorimetry {

// Radiation constants as CIE 015:2018 uses them (refractive index 1).
inline constexpr double kPlanckC1 = 3.741771e-16;  // W·m²
inline constexpr double kPlanckC2 = 1.4388e-2;     // m·K

// Planck's law: spectral radiance in W·sr⁻¹·m⁻²·nm⁻¹.
double planck_radiance(double wavelength_nm, double temperature_k);
// A Planckian radiator on `grid`. Fails on a non-finite or non-positive T.
Result<std::vector<double>> planck_spd(double temperature_k, const Grid& grid);

// CIE daylight locus: chromaticity of the D illuminant at `cct_k`, defined
// for 4000 K ≤ T ≤ 25000 K (the first polynomial up to and including 7000 K).
Result<Xy> daylight_locus(double cct_k);

struct DaylightFactors {
    double m1;
    double m2;
};
// M1, M2 for (x_D, y_D), rounded to 3 decimals as CIE 015 tabulates them.
DaylightFactors daylight_factors(const Xy& xy_d);

// S0 + M1·S1 + M2·S2 on the native 300..830 nm 5-nm grid.
Result<std::vector<double>> daylight_spd_5nm(double cct_k);

enum class DaylightInterpolation {
    linear,             // the 5-nm SPD interpolated linearly (CIE 13.3, CQS, SSI)
    sprague_components  // S0, S1, S2 Sprague-interpolated first, then combined (TM-30)
};
// The D illuminant at `cct_k` on `grid` (which must lie in 300..830 nm).
Result<std::vector<double>> daylight_spd(double cct_k, const Grid& grid, DaylightInterpolation how);

}  // namespace colorimetry
