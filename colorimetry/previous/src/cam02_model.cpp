// Kept as it was before the speed work; see colorimetry/previous/README.md.
#include "cam02_model.hpp"

#include <cmath>
#include <numbers>

#include "../../src/matrix3.hpp"

namespace colorimetry::previous {
namespace {

using detail::inverse;
using detail::Matrix3;
using detail::multiply;
using detail::Vector3;

// CAT02 chromatic adaptation matrix (CIE 159:2004, eq. 7).
constexpr Matrix3 kCat02{
    {{0.7328, 0.4296, -0.1624}, {-0.7036, 1.6975, 0.0061}, {0.0030, 0.0136, 0.9834}}};
// Hunt–Pointer–Estévez cone space (CIE 159:2004, eq. 12).
constexpr Matrix3 kHpe{
    {{0.38971, 0.68898, -0.07868}, {-0.22981, 1.18340, 0.04641}, {0.0, 0.0, 1.0}}};

constexpr Vector3 apply(const Matrix3& m, const Vector3& v) {
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
            m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// From adapted CAT02 RGB straight to Hunt–Pointer–Estévez R'G'B'.
constexpr Matrix3 kCat02ToHpe = multiply(kHpe, inverse(kCat02));

// Viewing conditions of the fidelity methods (CIE 224:2017, ANSI/IES TM-30-18).
constexpr double kAdaptingLuminance = 100.0;  // L_A, cd/m²
constexpr double kBackground = 20.0;          // Y_b
constexpr double kSurroundC = 0.69;           // c, average surround
constexpr double kSurroundNc = 1.0;           // N_c, average surround

// CAM02-UCS coefficients (Luo et al. 2006, table 2).
constexpr double kUcsC1 = 0.007;
constexpr double kUcsC2 = 0.0228;

// Post-adaptation compression of one cone signal (CIE 159:2004, eq. 14),
// the sign kept for negative signals.
double compress(double signal, double f_l) {
    const double f = std::pow(f_l * std::fabs(signal) / 100.0, 0.42);
    const double sign = signal < 0.0 ? -1.0 : (signal > 0.0 ? 1.0 : 0.0);
    return 400.0 * sign * f / (27.13 + f) + 0.1;
}

}  // namespace

Cam02UcsModel::Cam02UcsModel(const Xyz& white) {
    const double y_w = white.Y;
    const Vector3 rgb_w = apply(kCat02, {white.X, white.Y, white.Z});
    for (int i = 0; i < 3; ++i) {
        gain_[i] = y_w / rgb_w[i];  // D = 1: the illuminant is discounted
    }
    const double k = 1.0 / (5.0 * kAdaptingLuminance + 1.0);
    const double k4 = k * k * k * k;
    f_l_ = 0.2 * k4 * 5.0 * kAdaptingLuminance +
           0.1 * (1.0 - k4) * (1.0 - k4) * std::cbrt(5.0 * kAdaptingLuminance);
    const double n = kBackground / y_w;
    n_bb_ = 0.725 * std::pow(1.0 / n, 0.2);
    cz_ = kSurroundC * (1.48 + std::sqrt(n));
    chroma_factor_ = std::pow(1.64 - std::pow(0.29, n), 0.73);
    fl_quarter_ = std::pow(f_l_, 0.25);
    a_white_ = achromatic(adapted_response(white));
}

Cam02UcsModel::Response Cam02UcsModel::adapted_response(const Xyz& xyz) const {
    Vector3 rgb = apply(kCat02, {xyz.X, xyz.Y, xyz.Z});
    for (int i = 0; i < 3; ++i) {
        rgb[i] *= gain_[i];
    }
    const Vector3 cone = apply(kCat02ToHpe, rgb);
    return {compress(cone[0], f_l_), compress(cone[1], f_l_), compress(cone[2], f_l_)};
}

double Cam02UcsModel::achromatic(const Response& rgb_a) const {
    return (2.0 * rgb_a.r + rgb_a.g + rgb_a.b / 20.0 - 0.305) * n_bb_;
}

Cam02UcsColour Cam02UcsModel::convert(const Xyz& xyz) const {
    const Response rgb_a = adapted_response(xyz);
    const double a = rgb_a.r - 12.0 * rgb_a.g / 11.0 + rgb_a.b / 11.0;
    const double b = (rgb_a.r + rgb_a.g - 2.0 * rgb_a.b) / 9.0;
    double hue = std::atan2(b, a) * 180.0 / std::numbers::pi;
    hue = std::fmod(hue, 360.0);
    if (hue < 0.0) {
        hue += 360.0;
    }
    const double e_t = 0.25 * (std::cos(hue * std::numbers::pi / 180.0 + 2.0) + 3.8);
    // A colour with a negative achromatic response (only from negative
    // spectral values) has no lightness: J is NaN, and callers report that.
    const double j = 100.0 * std::pow(achromatic(rgb_a) / a_white_, cz_);
    const double t = (50000.0 / 13.0) * kSurroundNc * n_bb_ * e_t * std::hypot(a, b) /
                     (rgb_a.r + rgb_a.g + 21.0 * rgb_a.b / 20.0);
    const double c = std::pow(t, 0.9) * std::sqrt(j / 100.0) * chroma_factor_;
    const double m = c * fl_quarter_;
    const double m_prime = std::log1p(kUcsC2 * m) / kUcsC2;
    const double h_rad = hue * std::numbers::pi / 180.0;
    return {(1.0 + 100.0 * kUcsC1) * j / (1.0 + kUcsC1 * j), m_prime * std::cos(h_rad),
            m_prime * std::sin(h_rad), hue};
}

}  // namespace colorimetry::previous
