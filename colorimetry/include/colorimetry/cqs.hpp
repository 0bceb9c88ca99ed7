#pragma once
// NIST Colour Quality Scale, version 7.4 (Davis & Ohno, "Color quality
// scale", Opt. Eng. 49(3), 2010; NIST CQS 7.4 workbook): the general index
// Qa from 15 saturated Munsell samples.
#include <array>
#include <cstddef>
#include <span>

#include "colorimetry/result.hpp"
#include "colorimetry/spectral_distribution.hpp"

namespace colorimetry {

inline constexpr std::size_t kCqsSamples = 15;

struct CqsResult {
    double qa = 0.0;           // general index, CCT factor applied
    double cct_k = 0.0;        // Ohno (2013) CCT that chose the reference
    double delta_e_rms = 0.0;  // RMS of the saturation-corrected ΔE*ab
    double cct_factor = 0.0;   // M_CCT = min(1, G_r / 8210)
    // ΔE*ab of each sample, less the chroma gain when the test saturates it.
    std::array<double, kCqsSamples> delta_e{};
};

// Qa of `test`, aligned to 360..780 nm at 1 nm as CIE 13.3 does (Sprague or
// the not-a-knot spline, end values repeated), so a device grid works.
// Reference: Planckian below 5000 K, CIE daylight (linearly interpolated)
// from 5000 K. Fails on fewer than 2 samples, negative or non-finite values,
// a dark spectrum, or a CCT without a reference (beyond 25000 K).
Result<CqsResult> cqs(const SpectralDistribution& test);

// The same for a test already on 360..780 nm at 1 nm (421 values).
Result<CqsResult> cqs_360_780(std::span<const double> test);

}  // namespace colorimetry
