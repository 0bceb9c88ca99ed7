#pragma once
// The colorimetric blocks of the calculation record. They rest on the
// colorimetry facility; when the library was built without it, or it fails
// its own check, HAVE_COLOUR() is false and both blocks are empty.
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tavrelo/json_text.hpp"

namespace lightcalc {

// Whether the colorimetry facility could be loaded (decided once).
bool HAVE_COLOUR();

// The 13 keys of a chromaticity block that has no light behind it; only
// this block carries "sdcm".
inline constexpr const char* DARK_CHROMATICITY_KEYS[] = {
    "x", "y", "x10", "y10", "u", "v", "up", "vp", "cct", "duv", "sdcm", "dominant_nm", "purity_pct",
};

// Chromaticity of the visible slice (wavelengths ascending, irradiance in
// W/m²/nm): "x", "y", "x10", "y10", "u", "v", "up", "vp", "cct", "duv",
// "dominant_nm", "purity_pct"; or the 13 dark keys, all NaN, when either
// observer's tristimulus sum is not positive; empty without the facility.
tavrelo::json::Json _chromaticity(std::span<const double> nm, std::span<const double> w_m2_nm);

// Colour-matching functions on a regular grid.
struct CmfView {
    double first_nm;
    double step_nm;
    std::span<const double> x, y, z;
};

struct Tristimulus {
    double X, Y, Z;
};

struct DominantPurity {
    double dominant_nm;  // NaN when there is none
    double purity_pct;   // NaN when there is none
};

// Dominant wavelength against the equal-energy white (1/3, 1/3) on the
// 380..700 nm spectrum locus of `cmf`, and excitation purity in % measured
// against the locus sample nearest to it. NaN for both when the ray from the
// white point leaves through the purple line or the colour is the white.
DominantPurity _dominant_purity(const CmfView& cmf, const Tristimulus& xyz);

// Quality block from the whole input as passed (mW/m²/nm): "ra", "cqs",
// "rf", "rg", "tm30_cct", "tm30_duv", "tm30_hue_rfs", "tm30_hue_rcs",
// "tm30_hue_rs", "ssi", each present only when its step succeeded; empty
// without the facility.
tavrelo::json::Json _quality(std::span<const double> nm, std::span<const double> mw_m2_nm);

// The reference of the spectral similarity index for a test of `cct_k`.
enum class SsiReference { Planckian, Daylight };
struct SsiReferenceSpectrum {
    SsiReference kind;
    std::vector<double> nm;
    std::vector<double> values;
};

// Planckian below 4000 K, the CIE D-series at the daylight-locus
// chromaticity from 4000 K; nothing unless 1000 K < cct_k < 20000 K (and
// nothing without the facility).
std::optional<SsiReferenceSpectrum> _ssi_reference(double cct_k);

}  // namespace lightcalc
