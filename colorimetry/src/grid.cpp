// Alignment of a spectrum onto a whole-nanometre grid.
#include <algorithm>
#include <cmath>
#include <optional>

#include "colorimetry/grid.hpp"

namespace colorimetry {
namespace {

bool all_finite(std::span<const double> v) {
    return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

// Expects samples that have passed sample_problem: the Sprague branch reads x[1], which needs at
// least two of them.
Result<std::vector<double>> interpolate(const SpectralDistribution& sd, Interpolation how,
                                        std::span<const double> at) {
    const auto x = sd.wavelengths();
    const auto y = sd.values();
    // The automatic choice depends on spacing and count: six or more uniform samples use Sprague,
    // four or more of the rest a cubic spline, and anything shorter a straight line. Five uniform
    // samples thus get the spline.
    if (how == Interpolation::automatic) {
        if (sd.is_uniform() && sd.size() >= 6) {
            how = Interpolation::sprague;
        } else if (sd.size() >= 4) {
            how = Interpolation::cubic_spline;
        } else {
            how = Interpolation::linear;
        }
    }
    switch (how) {
        case Interpolation::sprague:
            // Only an explicit request can fail here, as the automatic choice has already tested
            // uniformity. The single step x[1] - x[0] passed below stands for the whole spectrum.
            if (!sd.is_uniform()) {
                return make_error(ErrorKind::unsupported,
                                  "Sprague interpolation needs uniformly spaced samples");
            }
            return interpolate_sprague(x.front(), x[1] - x[0], y, at);
        case Interpolation::cubic_spline:
            return interpolate_cubic_spline(x, y, at);
        case Interpolation::linear:
        case Interpolation::automatic:
            break;
    }
    return interpolate_linear(x, y, at);
}

std::optional<Error> sample_problem(const SpectralDistribution& sd) {
    if (sd.size() < 2) {
        return make_error(ErrorKind::too_short, "a spectrum needs at least 2 samples");
    }
    if (!all_finite(sd.values())) {
        return make_error(ErrorKind::invalid_input, "spectrum has a non-finite value");
    }
    return std::nullopt;
}

// Far beyond any optical spectrum; keeps a garbage wavelength from asking
// for an enormous grid.
constexpr double kMaxWholeNmSpan = 100000.0;

}  // namespace

// Interpolates only at grid points inside the spectrum's range and holds the first and last
// interpolated values out to the grid's ends, so the result always has grid.size() values.
Result<std::vector<double>> align(const SpectralDistribution& sd, const Grid& grid,
                                  Interpolation how) {
    if (auto problem = sample_problem(sd)) {
        return *problem;
    }
    if (grid.step_nm <= 0 || grid.end_nm < grid.start_nm) {
        return make_error(ErrorKind::invalid_input, "empty target grid");
    }
    const double lo = std::max<double>(grid.start_nm, std::ceil(sd.first_nm()));
    const double hi = std::min<double>(grid.end_nm, std::floor(sd.last_nm()));
    // Indices of the first and last grid points covered. A spectrum over 380.4..780.2 nm on a
    // 360..830 nm grid with step 5 gives lo = 381, hi = 780, first = 5 and last = 84, that is
    // 385..780 nm.
    const auto first = static_cast<long>(std::ceil((lo - grid.start_nm) / grid.step_nm));
    const auto last = static_cast<long>(std::floor((hi - grid.start_nm) / grid.step_nm));
    // The ranges can overlap and still hold no grid point: 402..408 nm on a grid from 400 with
    // step 10 gives first = 1 and last = 0. Past this test at least one point exists, which
    // front() and back() below rely on.
    if (!(lo <= hi) || first > last) {
        return make_error(ErrorKind::out_of_range, "spectrum does not overlap the target grid");
    }
    std::vector<double> at;
    at.reserve(static_cast<std::size_t>(last - first + 1));
    for (long k = first; k <= last; ++k) {
        at.push_back(grid.start_nm + static_cast<double>(k * grid.step_nm));
    }
    auto inner = interpolate(sd, how, at);
    if (!inner) {
        return inner.error();
    }
    const std::vector<double>& values = inner.value();
    std::vector<double> out(grid.size());
    const auto begin = static_cast<std::size_t>(first);
    std::fill(out.begin(), out.begin() + first, values.front());
    std::copy(values.begin(), values.end(), out.begin() + first);
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(begin + values.size()), out.end(),
              values.back());
    return out;
}

Result<SpectralDistribution> resample_whole_nm(const SpectralDistribution& sd) {
    if (auto problem = sample_problem(sd)) {
        return *problem;
    }
    const double first = std::ceil(sd.first_nm());
    const double last = std::floor(sd.last_nm());
    // For example, 500.2..500.8 nm rounds inward to first = 501 and last = 500.
    if (first > last) {
        return make_error(ErrorKind::too_short, "spectrum spans no whole nanometre");
    }
    // Must come before the loop, which adds one element per nanometre.
    if (last - first > kMaxWholeNmSpan) {
        return make_error(ErrorKind::unsupported, "spectrum spans too many nanometres");
    }
    std::vector<double> at;
    // Whole numbers of this size are exact in a double, so repeated addition of 1.0 does not drift
    // and the last point is included.
    for (double nm = first; nm <= last; nm += 1.0) {
        at.push_back(nm);
    }
    auto values = interpolate(sd, Interpolation::automatic, at);
    if (!values) {
        return values.error();
    }
    return SpectralDistribution::uniform(first, 1.0, std::move(values).value());
}

}  // namespace colorimetry
