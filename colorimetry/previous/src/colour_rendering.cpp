// Kept as it was before the speed work; see colorimetry/previous/README.md.
// CIE 13.3-1995: colour rendering of the 14 test colour samples under the
// test source against a reference illuminant of the same CCT, in CIE 1964
// U*V*W* after a von Kries adaptation of the test side.
#include "colorimetry/previous/previous.hpp"

#include <cmath>
#include <vector>

#include "colorimetry/cct.hpp"
#include "colorimetry/chromaticity.hpp"
#include "colorimetry/grid.hpp"
#include "colorimetry/illuminants.hpp"
#include "colorimetry/tables.hpp"
#include "colorimetry/tristimulus.hpp"

namespace colorimetry::previous {
namespace {

constexpr std::size_t kSamples = 14;
// Below this CCT the reference is a Planckian radiator, from it on CIE daylight.
constexpr double kDaylightFromK = 5000.0;

struct SampleColour {
    double u, v, Y;
};

struct SourceColours {
    Uv white;
    std::array<SampleColour, kSamples> samples;
};

Result<SourceColours> colours_under(std::span<const double> spd) {
    const Xyz white = tristimulus_sum(spd, kGrid360To780, Observer::cie1931_2deg);
    if (!(white.Y > 0.0) || !std::isfinite(white.Y)) {
        return make_error(ErrorKind::dark, "colour rendering needs a source with light");
    }
    auto white_uv = uv1960_from(white);
    if (!white_uv) {
        return white_uv.error();
    }
    SourceColours out{white_uv.value(), {}};
    // k = 100 / Σ S·ȳ puts the sample Y on 0..100.
    const double k = 100.0 / white.Y;
    const SampleSet& tcs = tcs_360_780();
    for (std::size_t i = 0; i < kSamples; ++i) {
        const Xyz s =
            tristimulus_sum(spd, tcs.reflectance[i], kGrid360To780, Observer::cie1931_2deg);
        const Xyz scaled{k * s.X, k * s.Y, k * s.Z};
        auto uv = uv1960_from(scaled);
        if (!uv) {
            return uv.error();
        }
        out.samples[i] = SampleColour{uv.value().u, uv.value().v, scaled.Y};
    }
    return out;
}

// CIE 13.3 eq. (6): the c, d terms of the von Kries transform.
double c_term(const Uv& uv) {
    return (4.0 - uv.u - 10.0 * uv.v) / uv.v;
}
double d_term(const Uv& uv) {
    return (1.708 * uv.v + 0.404 - 1.481 * uv.u) / uv.v;
}

struct Uvw {
    double u, v, w;
};

// CIE 1964 U*V*W* against the reference white.
Uvw uvw(double u, double v, double Y, const Uv& ref_white) {
    const double w = 25.0 * std::cbrt(Y) - 17.0;
    return Uvw{13.0 * w * (u - ref_white.u), 13.0 * w * (v - ref_white.v), w};
}

Result<std::vector<double>> reference_for(double cct_k) {
    if (cct_k < kDaylightFromK) {
        return previous::planck_spd(cct_k, kGrid360To780);
    }
    return daylight_spd(cct_k, kGrid360To780, DaylightInterpolation::linear);
}

}  // namespace

static Result<ColourRendering> colour_rendering_360_780(std::span<const double> test) {
    if (test.size() != kGrid360To780.size()) {
        return make_error(ErrorKind::invalid_input, "test spectrum must hold 421 values");
    }
    // Negative values are allowed here: Sprague alignment of narrow lines
    // (F11, LEDs) undershoots a little next to them.
    for (const double v : test) {
        if (!std::isfinite(v)) {
            return make_error(ErrorKind::invalid_input, "spectrum has a non-finite value");
        }
    }
    auto under_test = colours_under(test);
    if (!under_test) {
        return under_test.error();
    }
    auto cct = cct_robertson(under_test.value().white);
    if (!cct) {
        return cct.error();
    }
    auto reference = reference_for(cct.value());
    if (!reference) {
        return reference.error();
    }
    auto under_ref = colours_under(reference.value());
    if (!under_ref) {
        return under_ref.error();
    }
    const SourceColours& t = under_test.value();
    const SourceColours& r = under_ref.value();
    const double ct = c_term(t.white), dt = d_term(t.white);
    const double cr = c_term(r.white), dr = d_term(r.white);

    ColourRendering out{
        0.0,
        {},
        cct.value(),
        cct.value() < kDaylightFromK ? ReferenceKind::planckian : ReferenceKind::daylight};
    for (std::size_t i = 0; i < kSamples; ++i) {
        const SampleColour& s = t.samples[i];
        const Uv suv{s.u, s.v};
        const double ci = c_term(suv), di = d_term(suv);
        // CIE 13.3 eq. (5): the adapted test sample.
        const double den = 16.518 + 1.481 * (cr / ct) * ci - (dr / dt) * di;
        const double ua = (10.872 + 0.404 * (cr / ct) * ci - 4.0 * (dr / dt) * di) / den;
        const double va = 5.520 / den;
        const Uvw test_uvw = uvw(ua, va, s.Y, r.white);
        const SampleColour& q = r.samples[i];
        const Uvw ref_uvw = uvw(q.u, q.v, q.Y, r.white);
        const double de =
            std::sqrt(std::pow(test_uvw.u - ref_uvw.u, 2) + std::pow(test_uvw.v - ref_uvw.v, 2) +
                      std::pow(test_uvw.w - ref_uvw.w, 2));
        out.r[i] = 100.0 - 4.6 * de;  // CIE 13.3 eq. (8)
    }
    double sum = 0.0;
    for (std::size_t i = 0; i < 8; ++i) {
        sum += out.r[i];
    }
    out.ra = sum / 8.0;
    for (const double ri : out.r) {
        if (!std::isfinite(ri)) {
            return make_error(ErrorKind::out_of_range, "colour rendering is not finite");
        }
    }
    return out;
}

Result<ColourRendering> colour_rendering(const SpectralDistribution& test) {
    if (test.size() < 2) {
        return make_error(ErrorKind::too_short, "a spectrum needs at least 2 samples");
    }
    // Single negative samples (noise in a dark-corrected measurement) are
    // integrated as they are; a spectrum without light fails where its
    // sum is divided by.
    if (!test.values_finite()) {
        return make_error(ErrorKind::invalid_input, "spectrum has a non-finite value");
    }
    auto aligned = align(test, kGrid360To780);
    if (!aligned) {
        return aligned.error();
    }
    return colour_rendering_360_780(aligned.value());
}

}  // namespace colorimetry::previous
