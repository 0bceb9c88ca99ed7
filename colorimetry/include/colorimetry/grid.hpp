#pragma once
// Whole-nanometre target grids, and alignment of a spectrum onto one.
#include <cstddef>
#include <span>
#include <vector>

#include "colorimetry/result.hpp"
#include "colorimetry/spectral_distribution.hpp"

namespace colorimetry {

struct Grid {
    int start_nm;
    int end_nm;  // inclusive
    int step_nm;

    constexpr std::size_t size() const {
        return static_cast<std::size_t>((end_nm - start_nm) / step_nm + 1);
    }
    constexpr int nm_at(std::size_t i) const { return start_nm + static_cast<int>(i) * step_nm; }
    bool operator==(const Grid&) const = default;
};

// The grids the methods work on.
inline constexpr Grid kGrid360To780{360, 780, 1};  // CIE 13.3, CQS, default integration
inline constexpr Grid kGrid380To780{380, 780, 1};  // TM-30 at 1 nm
inline constexpr Grid kGrid380To780By5{380, 780, 5};

enum class Interpolation {
    // Sprague (CIE 167:2005) for uniform data with at least 6 samples: the
    // CIE's recommendation for uniformly spaced spectral data, and it gives
    // the samples back unchanged at their own wavelengths. Sprague needs
    // equal steps, so irregular data (a device grid) take a not-a-knot cubic
    // spline (4 samples or more), and fewer samples are joined linearly. The
    // published reference figures rest on exactly these choices.
    automatic,
    sprague,
    cubic_spline,
    linear,
};

// The spectrum on `grid`:
// - interpolated over [max(start, ceil(first)), min(end, floor(last))];
// - extended with constants outside that stretch (the first interpolated
//   value below it, the last above it), never with zeros: CIE 015 extends
//   missing ends with the nearest measured value, and a spectrum that starts
//   at 380 nm is not dark at 379 nm;
// - samples beyond the grid ignored.
// Fails on fewer than 2 samples, non-finite values, or a spectrum that does
// not reach into the grid at all.
Result<std::vector<double>> align(const SpectralDistribution& sd, const Grid& grid,
                                  Interpolation how = Interpolation::automatic);

// The spectrum on the whole nanometres from ceil(first) to floor(last), at
// 1 nm, interpolated as `automatic` does. This is how a device grid
// (671 points over 380..1000 nm at 620/670 nm) enters the methods that need
// a 1-nm or 5-nm interval: the not-a-knot spline through the device samples
// reproduces the 1-nm model spectrum's Ra to about 1e-6.
Result<SpectralDistribution> resample_whole_nm(const SpectralDistribution& sd);

// Interpolators over a uniform or irregular sample set, evaluated at `at`
// (all inside [x.front(), x.back()]). Exposed for the methods built on top.
Result<std::vector<double>> interpolate_sprague(double start, double step,
                                                std::span<const double> y,
                                                std::span<const double> at);
Result<std::vector<double>> interpolate_cubic_spline(std::span<const double> x,
                                                     std::span<const double> y,
                                                     std::span<const double> at);
Result<std::vector<double>> interpolate_linear(std::span<const double> x, std::span<const double> y,
                                               std::span<const double> at);

}  // namespace colorimetry
