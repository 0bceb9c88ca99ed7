#include "colorimetry/tristimulus.hpp"

#include <cmath>

namespace colorimetry {
namespace {

// The default integration cuts the observer at 780 nm.
constexpr Grid kEmitterGrid5nm{360, 780, 5};

Result<Xyz> normalised_sum(std::span<const double> spd, const Grid& grid, Observer observer) {
    const Cmf& c = cmf(observer);
    double y_sum = 0.0;
    for (std::size_t i = 0; i < grid.size(); ++i) {
        y_sum += c.y[c.index(grid.nm_at(i))];
    }
    // k = 100 / Σ ȳ·Δλ: the equal-energy white has Y = 100.
    const double k = 100.0 / (y_sum * grid.step_nm);
    const Xyz sum = tristimulus_sum(spd, grid, observer);
    return Xyz{k * sum.X, k * sum.Y, k * sum.Z};
}

}  // namespace

Xyz tristimulus_sum(std::span<const double> spd, const Grid& grid, Observer observer) {
    const Cmf& c = cmf(observer);
    Xyz xyz{0.0, 0.0, 0.0};
    for (std::size_t i = 0; i < grid.size(); ++i) {
        const std::size_t k = c.index(grid.nm_at(i));
        xyz.X += spd[i] * c.x[k];
        xyz.Y += spd[i] * c.y[k];
        xyz.Z += spd[i] * c.z[k];
    }
    const double step = grid.step_nm;
    return Xyz{xyz.X * step, xyz.Y * step, xyz.Z * step};
}

Xyz tristimulus_sum(std::span<const double> spd, std::span<const double> reflectance,
                    const Grid& grid, Observer observer) {
    const Cmf& c = cmf(observer);
    Xyz xyz{0.0, 0.0, 0.0};
    for (std::size_t i = 0; i < grid.size(); ++i) {
        const std::size_t k = c.index(grid.nm_at(i));
        const double sr = spd[i] * reflectance[i];
        xyz.X += sr * c.x[k];
        xyz.Y += sr * c.y[k];
        xyz.Z += sr * c.z[k];
    }
    const double step = grid.step_nm;
    return Xyz{xyz.X * step, xyz.Y * step, xyz.Z * step};
}

Result<Xyz> tristimulus_emitter(const SpectralDistribution& sd, Observer observer) {
    if (sd.size() < 2) {
        return make_error(ErrorKind::too_short, "a spectrum needs at least 2 samples");
    }
    // Single negative samples (noise in a dark-corrected measurement) are
    // integrated as they are; a spectrum without light fails where its
    // sum is divided by.
    if (!sd.values_finite()) {
        return make_error(ErrorKind::invalid_input, "spectrum has a non-finite value");
    }
    if (sd.is_uniform() && sd.interval() == 5.0) {
        auto aligned = align(sd, kEmitterGrid5nm);
        if (!aligned) {
            return aligned.error();
        }
        return normalised_sum(aligned.value(), kEmitterGrid5nm, observer);
    }
    // 1-nm data pass through Sprague unchanged; any other grid, a device
    // grid included, is interpolated at the whole nanometres it covers.
    auto aligned = align(sd, kGrid360To780);
    if (!aligned) {
        return aligned.error();
    }
    return normalised_sum(aligned.value(), kGrid360To780, observer);
}

}  // namespace colorimetry
