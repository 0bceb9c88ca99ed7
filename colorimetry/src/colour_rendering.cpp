// CIE 13.3-1995: colour rendering of the 14 test colour samples under the
// test source against a reference illuminant of the same CCT, in CIE 1964
// U*V*W* after a von Kries adaptation of the test side.
#include "colorimetry/colour_rendering.hpp"

#include <cmath>
#include <optional>
#include <vector>

#include "colorimetry/cct.hpp"
#include "colorimetry/chromaticity.hpp"
#include "colorimetry/grid.hpp"
#include "colorimetry/illuminants.hpp"
#include "colorimetry/tables.hpp"
#include "colorimetry/tristimulus.hpp"
#include "sample_sums.hpp"

namespace colorimetry {
namespace {

constexpr std::size_t kSamples = 14;
// Below this CCT the reference is a Planckian radiator, from it on CIE daylight.
constexpr double kDaylightFromK = 5000.0;

struct SampleColour {
    double u, v, Y;
};

using SampleColours = std::array<SampleColour, kSamples>;

// A source's white on 360..780 nm (2° observer) and the scale k = 100 / Σ S·ȳ
// that puts the sample Y on 0..100.
struct SourceWhite {
    Uv uv;
    double k;
};

Result<SourceWhite> white_of(std::span<const double> spd) {
    const Xyz white = tristimulus_sum(spd, kGrid360To780, Observer::cie1931_2deg);
    if (!(white.Y > 0.0) || !std::isfinite(white.Y)) {
        return make_error(ErrorKind::dark, "colour rendering needs a source with light");
    }
    auto white_uv = uv1960_from(white);
    if (!white_uv) {
        return white_uv.error();
    }
    return SourceWhite{white_uv.value(), 100.0 / white.Y};
}

// The 14 samples' weights S·x̄, S·ȳ, S·z̄ of one source into `slot`.
void add_weights(std::span<const double> spd, std::size_t slot,
                 std::array<detail::WeightRow, kGrid360To780.size()>& weights) {
    const Cmf& c = cmf(Observer::cie1931_2deg);
    for (std::size_t i = 0; i < weights.size(); ++i) {
        const std::size_t k = c.index(kGrid360To780.nm_at(i));
        weights[i][slot] = spd[i] * c.x[k];
        weights[i][slot + 1] = spd[i] * c.y[k];
        weights[i][slot + 2] = spd[i] * c.z[k];
    }
}

const detail::SampleRows& tcs_rows() {
    static const detail::SampleRows rows = detail::sample_rows(tcs_360_780().reflectance);
    return rows;
}

// Σ over 360..780 nm of the sources' weights times each sample's
// reflectance, in one pass for the test (slots 0..2) and the reference
// (3..5). Returns the sums, kWeightSlots × the rows' stride.
std::vector<double> sample_sums(
    const std::array<detail::WeightRow, kGrid360To780.size()>& weights) {
    const detail::SampleRows& rows = tcs_rows();
    std::vector<double> sums(detail::kWeightSlots * rows.stride);
    detail::weighted_sums(weights, rows, sums);
    return sums;
}

// The samples of one source from its sums at `slot`.
Result<SampleColours> sample_colours(const std::vector<double>& sums, std::size_t slot, double k) {
    const std::size_t stride = tcs_rows().stride;
    SampleColours out{};
    for (std::size_t i = 0; i < kSamples; ++i) {
        const Xyz scaled{k * sums[slot * stride + i], k * sums[(slot + 1) * stride + i],
                         k * sums[(slot + 2) * stride + i]};
        auto uv = uv1960_from(scaled);
        if (!uv) {
            return uv.error();
        }
        out[i] = SampleColour{uv.value().u, uv.value().v, scaled.Y};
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
        return planck_spd(cct_k, kGrid360To780);
    }
    return daylight_spd(cct_k, kGrid360To780, DaylightInterpolation::linear);
}

}  // namespace

Result<ColourRendering> colour_rendering_360_780(std::span<const double> test) {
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
    const Result<SourceWhite> test_white = white_of(test);
    if (!test_white) {
        return test_white.error();
    }
    std::array<detail::WeightRow, kGrid360To780.size()> weights{};
    add_weights(test, 0, weights);
    // A sample without chromaticity under the test is reported before
    // anything about the reference.
    const auto test_only_problem = [&]() -> std::optional<Error> {
        const auto colours = sample_colours(sample_sums(weights), 0, test_white->k);
        return colours ? std::nullopt : std::optional<Error>(colours.error());
    };
    auto cct = cct_robertson(test_white->uv);
    if (!cct) {
        return test_only_problem().value_or(cct.error());
    }
    auto reference = reference_for(cct.value());
    if (!reference) {
        return test_only_problem().value_or(reference.error());
    }
    const Result<SourceWhite> ref_white = white_of(reference.value());
    if (!ref_white) {
        return test_only_problem().value_or(ref_white.error());
    }
    add_weights(reference.value(), 3, weights);
    const std::vector<double> sums = sample_sums(weights);
    const Result<SampleColours> test_samples = sample_colours(sums, 0, test_white->k);
    if (!test_samples) {
        return test_samples.error();
    }
    const Result<SampleColours> ref_samples = sample_colours(sums, 3, ref_white->k);
    if (!ref_samples) {
        return ref_samples.error();
    }
    const Uv& t_white = test_white->uv;
    const Uv& r_white = ref_white->uv;
    const double ct = c_term(t_white), dt = d_term(t_white);
    const double cr = c_term(r_white), dr = d_term(r_white);

    ColourRendering out{
        0.0,
        {},
        cct.value(),
        cct.value() < kDaylightFromK ? ReferenceKind::planckian : ReferenceKind::daylight};
    for (std::size_t i = 0; i < kSamples; ++i) {
        const SampleColour& s = (*test_samples)[i];
        const Uv suv{s.u, s.v};
        const double ci = c_term(suv), di = d_term(suv);
        // CIE 13.3 eq. (5): the adapted test sample.
        const double den = 16.518 + 1.481 * (cr / ct) * ci - (dr / dt) * di;
        const double ua = (10.872 + 0.404 * (cr / ct) * ci - 4.0 * (dr / dt) * di) / den;
        const double va = 5.520 / den;
        const Uvw test_uvw = uvw(ua, va, s.Y, r_white);
        const SampleColour& q = (*ref_samples)[i];
        const Uvw ref_uvw = uvw(q.u, q.v, q.Y, r_white);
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

}  // namespace colorimetry
