// Kept as it was before the speed work; see colorimetry/previous/README.md.
#include "colorimetry/previous/previous.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "../../src/matrix3.hpp"
#include "colorimetry/cct.hpp"
#include "colorimetry/chromaticity.hpp"
#include "colorimetry/grid.hpp"
#include "colorimetry/illuminants.hpp"
#include "colorimetry/tables.hpp"
#include "colorimetry/tristimulus.hpp"

namespace colorimetry::previous {
namespace {

using detail::inverse;
using detail::Matrix3;
using detail::Vector3;

// CMCCAT2000 cone space (Li, Luo, Rigg & Hunt, Color Res. Appl. 27, 2002),
// used by CQS 7.4 for its von Kries adaptation.
constexpr Matrix3 kCmccat2000{
    {{0.7982, 0.3389, -0.1371}, {-0.5918, 1.5512, 0.0406}, {0.0008, 0.0239, 0.9753}}};

// Reference samples are carried to this white before their gamut area is
// taken (NIST CQS 7.4: D65 at x = 0.3127, y = 0.3290).
constexpr double kD65X = 0.3127;
constexpr double kD65Y = 0.3290;
// Gamut area of the 15 samples under D65, the CCT factor's full-scale
// value (NIST CQS 7.4).
constexpr double kD65GamutArea = 8210.0;
// ΔE*ab to Qa scale factor of NIST CQS 7.4.
constexpr double kQaScale = 3.104;
constexpr std::size_t kPoints = 421;  // 360..780 nm at 1 nm

Vector3 apply(const Matrix3& m, const Vector3& v) {
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
            m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// Full von Kries adaptation from white `from` to white `to` in CMCCAT2000
// space, as one matrix: M⁻¹ · diag(M·to / M·from) · M.
Matrix3 von_kries(const Vector3& from, const Vector3& to) {
    static const Matrix3 kInverse = inverse(kCmccat2000);
    const Vector3 f = apply(kCmccat2000, from);
    const Vector3 t = apply(kCmccat2000, to);
    Matrix3 scaled{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            scaled[i][j] = t[i] / f[i] * kCmccat2000[i][j];
        }
    }
    Matrix3 out{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) {
                out[i][j] += kInverse[i][k] * scaled[k][j];
            }
        }
    }
    return out;
}

struct Lab {
    double l, a, b;
    double chroma() const { return std::hypot(a, b); }
};

// CIELAB (CIE 015:2018) against a white of luminance 1.
double lab_f(double t) {
    constexpr double kEpsilon = (24.0 / 116.0) * (24.0 / 116.0) * (24.0 / 116.0);
    return t > kEpsilon ? std::cbrt(t) : (841.0 / 108.0) * t + 16.0 / 116.0;
}

Lab lab(const Vector3& xyz, const Vector3& white) {
    const double fx = lab_f(xyz[0] / white[0]);
    const double fy = lab_f(xyz[1] / white[1]);
    const double fz = lab_f(xyz[2] / white[2]);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

Vector3 white_of(double x, double y) {
    return {x / y, 1.0, (1.0 - x - y) / y};
}

using Samples = std::array<Vector3, kCqsSamples>;

// The 15 VS under `spd` (360..780 nm at 1 nm), Y of the source white = 1;
// also returns that white.
Samples sample_colours(std::span<const double> spd, Vector3& white) {
    const Cmf& obs = cmf(Observer::cie1931_2deg);
    const SampleSet& vs = cqs_vs_360_780();
    const std::size_t offset = obs.index(kGrid360To780.start_nm);
    std::array<double, kPoints> wx{}, wy{}, wz{};
    double sx = 0.0, sy = 0.0, sz = 0.0;
    for (std::size_t i = 0; i < kPoints; ++i) {
        wx[i] = spd[i] * obs.x[offset + i];
        wy[i] = spd[i] * obs.y[offset + i];
        wz[i] = spd[i] * obs.z[offset + i];
        sx += wx[i];
        sy += wy[i];
        sz += wz[i];
    }
    white = {sx / sy, 1.0, sz / sy};
    Samples out{};
    for (std::size_t s = 0; s < kCqsSamples; ++s) {
        const std::vector<double>& r = vs.reflectance[s];
        double x = 0.0, y = 0.0, z = 0.0;
        for (std::size_t i = 0; i < kPoints; ++i) {
            x += wx[i] * r[i];
            y += wy[i] * r[i];
            z += wz[i] * r[i];
        }
        out[s] = {x / sy, y / sy, z / sy};
    }
    return out;
}

// Sum of the triangles (origin, sample i, sample i + 1) in the a*b* plane,
// each by Heron's formula.
double gamut_area(const std::array<Lab, kCqsSamples>& labs) {
    double area = 0.0;
    for (std::size_t i = 0; i < kCqsSamples; ++i) {
        const Lab& p = labs[i];
        const Lab& q = labs[(i + 1) % kCqsSamples];
        const double a = std::hypot(p.a, p.b);
        const double b = std::hypot(q.a, q.b);
        const double c = std::hypot(q.a - p.a, q.b - p.b);
        const double s = (a + b + c) / 2.0;
        // Rounding can push a degenerate triangle a hair below zero.
        area += std::sqrt(std::max(0.0, s * (s - a) * (s - b) * (s - c)));
    }
    return area;
}

// M_CCT: the reference's own gamut, carried to D65, against that of D65.
double cct_factor(const Samples& reference, const Vector3& ref_white) {
    const Vector3 d65 = white_of(kD65X, kD65Y);
    const Matrix3 to_d65 = von_kries(ref_white, d65);
    std::array<Lab, kCqsSamples> labs{};
    for (std::size_t i = 0; i < kCqsSamples; ++i) {
        labs[i] = lab(apply(to_d65, reference[i]), d65);
    }
    return std::min(1.0, gamut_area(labs) / kD65GamutArea);
}

Result<std::vector<double>> reference_spd(double cct_k) {
    // The CQS 7.4 switch point between Planckian and daylight references.
    constexpr double kDaylightFromK = 5000.0;
    if (cct_k < kDaylightFromK) {
        return previous::planck_spd(cct_k, kGrid360To780);
    }
    return daylight_spd(cct_k, kGrid360To780, DaylightInterpolation::linear);
}

Result<CqsResult> evaluate(std::span<const double> test) {
    const Xyz xyz = tristimulus_sum(test, kGrid360To780, Observer::cie1931_2deg);
    if (!(xyz.Y > 0.0)) {
        return make_error(ErrorKind::dark, "CQS: no light");
    }
    const Result<Uv> uv = uv1960_from(xyz);
    if (!uv) {
        return make_error(ErrorKind::dark, "CQS: no light");
    }
    const Result<CctDuv> cct = previous::cct_ohno(*uv);
    if (!cct) {
        return cct.error();
    }
    const Result<std::vector<double>> ref = reference_spd(cct->cct_k);
    if (!ref) {
        return make_error(ref.error().kind, "CQS: no reference illuminant: " + ref.error().message);
    }
    Vector3 test_white{}, ref_white{};
    const Samples test_samples = sample_colours(test, test_white);
    const Samples ref_samples = sample_colours(*ref, ref_white);
    const Matrix3 adapt = von_kries(test_white, ref_white);
    const Vector3 lab_white = white_of(ref_white[0] / (ref_white[0] + 1.0 + ref_white[2]),
                                       1.0 / (ref_white[0] + 1.0 + ref_white[2]));
    CqsResult out;
    out.cct_k = cct->cct_k;
    double sum_sq = 0.0;
    for (std::size_t i = 0; i < kCqsSamples; ++i) {
        const Lab t = lab(apply(adapt, test_samples[i]), lab_white);
        const Lab r = lab(ref_samples[i], lab_white);
        const double de = std::sqrt((t.l - r.l) * (t.l - r.l) + (t.a - r.a) * (t.a - r.a) +
                                    (t.b - r.b) * (t.b - r.b));
        const double dc = t.chroma() - r.chroma();
        // A test that raises a sample's chroma is not penalised for that part
        // of the difference (the CQS saturation factor).
        out.delta_e[i] = dc > 0.0 ? std::sqrt(de * de - dc * dc) : de;
        sum_sq += out.delta_e[i] * out.delta_e[i];
    }
    out.delta_e_rms = std::sqrt(sum_sq / static_cast<double>(kCqsSamples));
    out.cct_factor = cct_factor(ref_samples, ref_white);
    out.qa =
        10.0 * std::log1p(std::exp((100.0 - kQaScale * out.delta_e_rms) / 10.0)) * out.cct_factor;
    if (!std::isfinite(out.qa)) {
        return make_error(ErrorKind::out_of_range, "CQS: the index is undefined for this source");
    }
    return out;
}

}  // namespace

Result<CqsResult> cqs(const SpectralDistribution& test) {
    if (test.size() < 2) {
        return make_error(ErrorKind::too_short, "CQS needs at least 2 samples");
    }
    if (!test.values_finite_non_negative()) {
        return make_error(ErrorKind::invalid_input, "CQS: non-finite or negative values");
    }
    const Result<std::vector<double>> aligned = align(test, kGrid360To780);
    if (!aligned) {
        return aligned.error();
    }
    return evaluate(*aligned);
}

}  // namespace colorimetry::previous
