#pragma once
// The calculation record of one spectrum: photometric, circadian,
// photobiological, horticultural and spectral-shape figures, then the
// chromaticity and quality blocks (colour.hpp) when the colorimetry
// facility is there.
//
// Every weighted quantity is a plain sum, sample by sample, of the spectrum
// against a 1-nm table with no interval factor: the 1-nm step is implied.
#include <cstddef>
#include <span>
#include <vector>

#include "lightcalc/constants.hpp"
#include "lightcalc/tables.hpp"
#include "tavrelo/json_text.hpp"

namespace lightcalc {

using Record = tavrelo::json::Json;  // ordered: keys in insertion order

// The record of `nm` (wavelengths in nm, ascending) and `mw_m2_nm`
// (spectral irradiance in mW/m²/nm). Exactly 401 samples must lie in
// 380..780 nm; they are taken to be 380, 381, ..., 780 nm in order (a
// spectrum on another grid is resampled by the caller). Throws
// Error(Spectrum) when the lengths differ or the visible slice has another
// size. Figures whose divisor is exactly zero are NaN.
Record compute(std::span<const double> nm, std::span<const double> mw_m2_nm);

enum class Blocks {
    All,          // the colour blocks too when HAVE_COLOUR() holds
    Radiometric,  // only the photometric and radiometric keys
};

// The same with explicit tables (e.g. built without the data file).
Record compute(const Tables& tables, std::span<const double> nm, std::span<const double> mw_m2_nm,
               Blocks blocks = Blocks::All);

// Photon flux of one sample in µmol/m²/s, from its wavelength in nm and its
// spectral irradiance in W/m²/nm: E·λ/(h·c)/N_A·1e6.
double _photons(double nm, double w_m2_nm);
std::vector<double> _photons(std::span<const double> nm, std::span<const double> w_m2_nm);

// Indices of the samples with lo <= λ < hi, in input order.
std::vector<std::size_t> _sel(std::span<const double> nm, double lo, double hi);

}  // namespace lightcalc
