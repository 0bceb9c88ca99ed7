#include "series/luminaire.hpp"

#include <algorithm>
#include <cmath>

namespace series {
namespace {

constexpr double kGridFirst = 380.0;
constexpr double kGridLast = 1000.0;
constexpr int kGridPoints = 671;
// 683 lm/W × Σ V(λ)·1 nm ≈ 73.0: lx of a flat 1 mW/m²/nm spectrum; the
// shapes below are scaled by their own sums instead (see `scale`).
constexpr double kKm = 683.0e-3;

double gauss(double x, double centre, double width) {
    const double d = (x - centre) / width;
    return std::exp(-0.5 * d * d);
}

// CIE 1924 V(λ) approximated by a Gaussian: enough to scale the shapes to
// a given illuminance to within a few per cent.
double v_lambda(double nm) {
    return 1.019 * std::exp(-285.4 * (nm / 1000.0 - 0.559) * (nm / 1000.0 - 0.559));
}

double warm_shape(double nm, double shift) {
    return 0.18 * gauss(nm, 452.0, 10.0) + gauss(nm, 605.0 + shift, 55.0);
}

double cool_shape(double nm, double shift) {
    return 0.75 * gauss(nm, 450.0, 9.0) + 0.85 * gauss(nm, 555.0 + shift, 50.0);
}

double ambient_shape(double nm) {
    return 0.2 + 0.8 * gauss(nm, 580.0, 120.0);
}

// The factor that makes `shape` give `lx` illuminance.
template <class Shape>
double scale(Shape shape, double lx) {
    double sum = 0.0;
    for (double nm = 380.0; nm <= 780.0; nm += 1.0)
        sum += shape(nm) * v_lambda(nm);
    return sum > 0.0 ? lx / (kKm * sum) : 0.0;
}

}  // namespace

std::vector<double> device_grid() {
    std::vector<double> nm;
    nm.reserve(kGridPoints);
    for (int i = 0; i < kGridPoints; ++i)
        nm.push_back(std::round((kGridFirst + i * (kGridLast - kGridFirst) / (kGridPoints - 1)) *
                                1000.0) /
                     1000.0);
    return nm;
}

std::vector<double> LuminaireModel::spectrum(const std::vector<double>& nm,
                                             const LuminaireState& state) const {
    const double drift = std::exp(-std::max(0.0, state.seconds_lit) / warm_up_seconds);
    const double brightness = 1.0 + warm_up_share * drift;
    // The phosphor a little red while cold: 4 nm at the usual 5 % drift.
    const double shift = 80.0 * warm_up_share * drift;
    const double warm = std::pow(std::clamp(state.warm, 0.0, 1.0), gamma) * brightness;
    const double cool = std::pow(std::clamp(state.cool, 0.0, 1.0), gamma) * brightness;
    const double warm_k = scale([&](double x) { return warm_shape(x, 0.0); }, warm_lx);
    const double cool_k = scale([&](double x) { return cool_shape(x, 0.0); }, cool_lx);
    const double ambient_k = scale(ambient_shape, ambient_lx);
    std::vector<double> values;
    values.reserve(nm.size());
    for (const double x : nm) {
        values.push_back(warm * warm_k * warm_shape(x, shift) +
                         cool * cool_k * cool_shape(x, shift) + ambient_k * ambient_shape(x));
    }
    return values;
}

}  // namespace series
