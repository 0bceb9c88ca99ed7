#include "colorimetry/cam02_ucs.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

#include "matrix3.hpp"

namespace colorimetry {
namespace {

using detail::Matrix3;
using detail::Vector3;
using detail::inverse;
using detail::multiply;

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

// cos 2 and sin 2 (radians), for the eccentricity factor's cos(h + 2).
const double kCos2 = std::cos(2.0);
const double kSin2 = std::sin(2.0);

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
    Cam02UcsColour out;
    convert_chunk(&xyz, &out, 1, true);
    return out;
}

Cam02UcsColour Cam02UcsModel::convert_without_hue(const Xyz& xyz) const {
    Cam02UcsColour out;
    convert_chunk(&xyz, &out, 1, false);
    return out;
}

void Cam02UcsModel::convert_many(std::span<const Xyz> xyz, std::span<Cam02UcsColour> out,
                                 Hue hue) const {
    if (xyz.size() != out.size()) {
        throw std::invalid_argument("CAM02-UCS: as many colours out as in");
    }
    for (std::size_t first = 0; first < xyz.size(); first += kChunk) {
        const std::size_t n = std::min(kChunk, xyz.size() - first);
        convert_chunk(xyz.data() + first, out.data() + first, n, hue == Hue::computed);
    }
}

// Stage by stage over up to kChunk colours: each stage is a loop of
// independent steps, so the arithmetic vectorises and the pow and log1p
// calls of neighbouring colours overlap, where one colour at a time is a
// chain of ten calls each waiting on the last. Every colour sees the same
// operations in the same order as on its own.
void Cam02UcsModel::convert_chunk(const Xyz* xyz, Cam02UcsColour* out, std::size_t n,
                                  bool with_hue) const {
    std::array<double, 3 * kChunk> cone;
    for (std::size_t i = 0; i < n; ++i) {
        Vector3 rgb = apply(kCat02, {xyz[i].X, xyz[i].Y, xyz[i].Z});
        for (std::size_t k = 0; k < 3; ++k) {
            rgb[k] *= gain_[k];
        }
        const Vector3 c = apply(kCat02ToHpe, rgb);
        for (std::size_t k = 0; k < 3; ++k) {
            cone[3 * i + k] = c[k];
        }
    }
    for (std::size_t k = 0; k < 3 * n; ++k) {
        cone[k] = compress(cone[k], f_l_);
    }
    std::array<double, kChunk> a, b, cos_h, sin_h, e_t, ratio, rgb_sum, radius;
    for (std::size_t i = 0; i < n; ++i) {
        const Response rgb_a{cone[3 * i], cone[3 * i + 1], cone[3 * i + 2]};
        a[i] = rgb_a.r - 12.0 * rgb_a.g / 11.0 + rgb_a.b / 11.0;
        b[i] = (rgb_a.r + rgb_a.g - 2.0 * rgb_a.b) / 9.0;
        // cos h and sin h straight from a and b: the same angle as atan2
        // gives, without three trigonometric calls per colour. A neutral
        // colour (a = b = 0) has h = 0, as atan2(0, 0) gives.
        radius[i] = std::sqrt(a[i] * a[i] + b[i] * b[i]);
        cos_h[i] = radius[i] > 0.0 ? a[i] / radius[i] : 1.0;
        sin_h[i] = radius[i] > 0.0 ? b[i] / radius[i] : 0.0;
        // e_t = (cos(h + 2) + 3.8) / 4, with cos(h + 2) by the angle-sum rule.
        e_t[i] = 0.25 * (cos_h[i] * kCos2 - sin_h[i] * kSin2 + 3.8);
        ratio[i] = achromatic(rgb_a) / a_white_;
        rgb_sum[i] = rgb_a.r + rgb_a.g + 21.0 * rgb_a.b / 20.0;
    }
    // A colour with a negative achromatic response (only from negative
    // spectral values) has no lightness: J is NaN, and callers report that.
    std::array<double, kChunk> j;
    for (std::size_t i = 0; i < n; ++i) {
        j[i] = 100.0 * std::pow(ratio[i], cz_);
    }
    std::array<double, kChunk> m;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = (50000.0 / 13.0) * kSurroundNc * n_bb_ * e_t[i] * radius[i] / rgb_sum[i];
        const double c = std::pow(t, 0.9) * std::sqrt(j[i] / 100.0) * chroma_factor_;
        m[i] = c * fl_quarter_;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const double m_prime = std::log1p(kUcsC2 * m[i]) / kUcsC2;
        out[i] = {(1.0 + 100.0 * kUcsC1) * j[i] / (1.0 + kUcsC1 * j[i]), m_prime * cos_h[i],
                  m_prime * sin_h[i], std::numeric_limits<double>::quiet_NaN()};
    }
    if (with_hue) {
        for (std::size_t i = 0; i < n; ++i) {
            double hue = std::atan2(b[i], a[i]) * 180.0 / std::numbers::pi;
            hue = std::fmod(hue, 360.0);
            if (hue < 0.0) {
                hue += 360.0;
            }
            out[i].hue_deg = hue;
        }
    }
}

}  // namespace colorimetry
