#pragma once
// Spectral similarity index (SSI): how closely a test spectrum follows a
// reference one between 375 and 675 nm, as a whole number up to 100.
// Source: Holm, Maier, Kosse & Johnston, "A cinematographic spectral
// similarity index", SMPTE 2016 Annual Technical Conference.
#include "colorimetry/result.hpp"
#include "colorimetry/spectral_distribution.hpp"

namespace colorimetry {

// SSI of `test` against `reference`. Both are resampled linearly to 1-nm
// steps, each taken as zero outside its own first..last wavelength. Fails on
// non-finite or negative values, fewer than 2 samples, or a spectrum with
// no power in the 375..675 nm band.
Result<int> spectral_similarity_index(const SpectralDistribution& test,
                                      const SpectralDistribution& reference);

// SSI against the reference of the same correlated colour temperature: a
// Planckian radiator on 360..780 nm at 1 nm below 4000 K, the CIE daylight
// illuminant on its native 300..830 nm at 5 nm from 4000 K up. Defined only
// for 1000 K < `cct_k` < 20000 K; outside that, ErrorKind::out_of_range.
Result<int> spectral_similarity_index_at_cct(const SpectralDistribution& test, double cct_k);

// The reference spectrum `spectral_similarity_index_at_cct` uses.
Result<SpectralDistribution> ssi_reference(double cct_k);

}  // namespace colorimetry
