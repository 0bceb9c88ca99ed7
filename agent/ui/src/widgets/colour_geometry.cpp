/*
 * Turns colorimetric data into points and colours ready to draw: the spectral and Planckian
 * curves, isotemperature lines, display colours and the arrows of a colour vector graphic. Curve
 * points are worked out in 1931 x, y and pass through on_diagram as the last step, so the diagram
 * argument alone decides their coordinates. Isotemperature lines are built in CIE 1960 u, v and
 * come back through x, y to the same step. No function keeps state between calls.
 */
#include "tavrelo/ui/widgets/colour_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "colorimetry/chromaticity.hpp"
#include "colorimetry/illuminants.hpp"
#include "colorimetry/tables.hpp"
#include "colorimetry/tristimulus.hpp"

namespace tavrelo::colour_views {
namespace {

constexpr int kLocusFirstNm = 380;
// Beyond 700 nm the 2° observer's chromaticity barely moves; the locus
// ends there and the purple line closes it.
constexpr int kLocusLastNm = 700;
// The whole 2° observer, for a blackbody's chromaticity.
constexpr colorimetry::Grid kPlanckGrid{360, 830, 1};

Point xy_of(const colorimetry::Xyz& xyz) {
    const auto xy = colorimetry::xy_from(xyz);
    // When the conversion gives no chromaticity, the result is a default Point, so callers get no
    // separate sign of failure.
    return xy ? Point{xy->x, xy->y} : Point{};
}

// CIE 1960 u, v and back.
Point uv1960_of(Point xy) {
    const auto uv = colorimetry::uv1960_from(colorimetry::Xy{xy.x, xy.y});
    return uv ? Point{uv->u, uv->v} : Point{};
}

Point xy_of_uv1960(Point uv) {
    // For u = 0.2105, v = 0.3158, d is 1.895 and both x and y come out as 0.333.
    const double d = 2.0 * uv.x - 8.0 * uv.y + 4.0;
    return {3.0 * uv.x / d, 2.0 * uv.y / d};
}

double srgb_encode(double linear) {
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

}  // namespace

Point uv1976_of(Point xy) {
    const double d = -2.0 * xy.x + 12.0 * xy.y + 3.0;
    return {4.0 * xy.x / d, 9.0 * xy.y / d};
}

Point on_diagram(Point xy, Diagram diagram) {
    return diagram == Diagram::Xy1931 ? xy : uv1976_of(xy);
}

std::vector<Point> spectral_locus(Diagram diagram) {
    const colorimetry::Cmf& cmf = colorimetry::cmf(colorimetry::Observer::cie1931_2deg);
    std::vector<Point> out;
    // Both ends are included: 380 to 700 nm gives 321 points.
    out.reserve(kLocusLastNm - kLocusFirstNm + 1);
    for (int nm = kLocusFirstNm; nm <= kLocusLastNm; ++nm) {
        const std::size_t i = cmf.index(nm);
        out.push_back(on_diagram(xy_of({cmf.x[i], cmf.y[i], cmf.z[i]}), diagram));
    }
    return out;
}

Point planck_xy(double kelvin) {
    const auto spd = colorimetry::planck_spd(kelvin, kPlanckGrid);
    // A temperature for which no spectrum can be made yields a default Point instead of an error.
    if (!spd)
        return {};
    return xy_of(
        colorimetry::tristimulus_sum(*spd, kPlanckGrid, colorimetry::Observer::cie1931_2deg));
}

std::vector<Point> planckian_locus(Diagram diagram, double from_k, double to_k, int points) {
    std::vector<Point> out;
    out.reserve(static_cast<std::size_t>(points));
    // Steps are even in mired (a million divided by kelvin), not in kelvin. From 2,000 K to 10,000
    // K the range is 500 to 100 mired, so the middle of three points is 300 mired, or 3,333 K.
    // There must be at least 2 points, since points - 1 is a divisor.
    const double from_mired = 1e6 / from_k;
    const double to_mired = 1e6 / to_k;
    for (int i = 0; i < points; ++i) {
        const double mired = from_mired + (to_mired - from_mired) * i / (points - 1);
        out.push_back(on_diagram(planck_xy(1e6 / mired), diagram));
    }
    return out;
}

Isotemperature isotemperature_line(double kelvin, Diagram diagram, double duv) {
    // The line crosses the locus at right angles in CIE 1960 u, v: the
    // tangent from neighbours a fraction of a kelvin apart.
    const double step = kelvin * 1e-4;
    const Point at = uv1960_of(planck_xy(kelvin));
    const Point before = uv1960_of(planck_xy(kelvin - step));
    const Point after = uv1960_of(planck_xy(kelvin + step));
    const double tu = after.x - before.x;
    const double tv = after.y - before.y;
    const double length = std::hypot(tu, tv);
    // The normal pointing up, towards green: positive Duv.
    Point normal{-tv / length, tu / length};
    if (normal.y < 0.0)
        normal = {-normal.x, -normal.y};
    // Both conversions carry straight lines to straight lines, so converting the two ends is
    // enough on either diagram.
    const auto end = [&](double d) {
        return on_diagram(xy_of_uv1960({at.x + d * normal.x, at.y + d * normal.y}), diagram);
    };
    // The low end lies on the negative Duv side and the high end on the positive one, provided duv
    // is positive.
    return {kelvin, end(-duv), end(duv)};
}

std::uint32_t display_colour(Point xy) {
    // y is a divisor below, so points on or under the axis return black early.
    if (xy.y <= 0.0)
        return 0;
    const double X = xy.x / xy.y;
    const double Y = 1.0;
    const double Z = (1.0 - xy.x - xy.y) / xy.y;
    std::array<double, 3> rgb = {
        3.2404542 * X - 1.5371385 * Y - 0.4985314 * Z,
        -0.9692660 * X + 1.8760108 * Y + 0.0415560 * Z,
        0.0556434 * X - 0.2040259 * Y + 1.0572252 * Z,
    };
    // Colours that sRGB cannot show come out with negative channels; these are cut to zero, giving
    // a nearby colour that can be shown.
    for (double& c : rgb)
        c = std::max(c, 0.0);
    // Dividing by the largest channel sets it to full strength, so the result carries hue and
    // saturation but no luminance. The Y = 1 chosen above therefore has no effect on it.
    const double top = std::max({rgb[0], rgb[1], rgb[2]});
    std::uint32_t out = 0;
    for (const double c : rgb) {
        const double encoded = top > 0.0 ? srgb_encode(c / top) : 0.0;
        // Shifting before each channel puts red in the top byte, so the result reads 0xRRGGBB with
        // no alpha.
        out = (out << 8) |
              static_cast<std::uint32_t>(std::lround(std::clamp(encoded, 0.0, 1.0) * 255));
    }
    return out;
}

VectorGraphic vector_graphic(std::span<const double, kHueBins> rcs_percent,
                             std::span<const double, kHueBins> rhs) {
    VectorGraphic out;
    for (std::size_t j = 0; j < kHueBins; ++j) {
        // Angle of the bin's centre: 11.25° for the first of the 22.5° bins, 33.75° for the
        // second.
        const double theta = (22.5 * static_cast<double>(j) + 11.25) * std::numbers::pi / 180.0;
        const double c = std::cos(theta);
        const double s = std::sin(theta);
        // The chroma shift stretches the unit vector, so -10 % gives a length of 0.9. The hue
        // shift is then added along the tangent (-s, c), so a positive one moves the tip
        // anticlockwise.
        const double radial = 1.0 + rcs_percent[j] / 100.0;
        out.reference[j] = {c, s};
        out.test[j] = {radial * c - rhs[j] * s, radial * s + rhs[j] * c};
    }
    return out;
}

// As the TM-30-18 calculation tool colours its bins.
const std::array<std::uint32_t, kHueBins> kHueBinColours = {
    0xe62828, 0xe74b4b, 0xfb812e, 0xffb529, 0xcbca46, 0x7eb94c, 0x41c06d, 0x009c7c,
    0x16bcb0, 0x00a4bf, 0x0085c3, 0x3b62aa, 0x4568ae, 0x6a4e85, 0x9d69a1, 0xa74f81,
};

}  // namespace tavrelo::colour_views
