// The analysis drawings' geometry against published chromaticities and
// against the CCT method the agent itself reports.
#include "tavrelo/ui/widgets/colour_geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "colorimetry/cct.hpp"
#include "colorimetry/chromaticity.hpp"

namespace tavrelo::colour_views {
namespace {

TEST(ColourGeometry, LociMeetPublishedChromaticities) {
    // CIE 15:2004 tables and illuminant A; the locus ends at 380 and 700 nm.
    const std::vector<Point> locus = spectral_locus(Diagram::Xy1931);
    ASSERT_EQ(locus.size(), 321u);
    const struct {
        std::size_t index;
        double x, y;
    } spectral[] = {{0, 0.1741, 0.0050}, {140, 0.0743, 0.8338}, {320, 0.7347, 0.2653}};
    for (const auto& s : spectral) {
        EXPECT_NEAR(locus[s.index].x, s.x, 5e-4) << 380 + s.index << " nm";
        EXPECT_NEAR(locus[s.index].y, s.y, 5e-4) << 380 + s.index << " nm";
    }
    const struct {
        double kelvin, x, y;
    } planck[] = {{2856, 0.44757, 0.40745}, {1000, 0.6528, 0.3444}, {6504, 0.31352, 0.32363}};
    for (const auto& p : planck) {
        EXPECT_NEAR(planck_xy(p.kelvin).x, p.x, 5e-4) << p.kelvin << " K";
        EXPECT_NEAR(planck_xy(p.kelvin).y, p.y, 5e-4) << p.kelvin << " K";
    }
    const std::vector<Point> curve = planckian_locus(Diagram::Xy1931);
    EXPECT_NEAR(curve.front().x, 0.6528, 5e-4);
    EXPECT_NEAR(curve.back().x, planck_xy(20000).x, 1e-12);
    // The equal-energy point, white in the diagram's colours.
    EXPECT_EQ(display_colour({1.0 / 3, 1.0 / 3}) >> 16, 0xffu);
    // D65 in u′, v′ (CIE 15:2004): 0.1978, 0.4683.
    const Point d65 = on_diagram({0.31271, 0.32902}, Diagram::Uv1976);
    EXPECT_NEAR(d65.x, 0.1978, 1e-4);
    EXPECT_NEAR(d65.y, 0.4683, 1e-4);
}

// Every isotemperature line, read back by the agent's Ohno CCT: both ends
// have the line's temperature and Duv ∓0.02, in both diagrams.
TEST(ColourGeometry, IsotemperatureLinesHoldTheirTemperature) {
    for (const double kelvin : kIsotemperatureKelvin) {
        for (const Diagram diagram : {Diagram::Xy1931, Diagram::Uv1976}) {
            const Isotemperature line = isotemperature_line(kelvin, diagram);
            for (const auto& [end, duv] :
                 {std::pair(line.low, -0.02), std::pair(line.high, 0.02)}) {
                // Back to CIE 1960 u, v from whichever diagram it is in.
                const colorimetry::Uv uv =
                    diagram == Diagram::Xy1931
                        ? *colorimetry::uv1960_from(colorimetry::Xy{end.x, end.y})
                        : colorimetry::Uv{end.x, end.y * 2.0 / 3.0};
                const auto cct = colorimetry::cct_ohno(uv);
                ASSERT_TRUE(cct) << kelvin;
                EXPECT_NEAR(cct->cct_k, kelvin, kelvin * 2e-3) << kelvin << " K, Duv " << duv;
                EXPECT_NEAR(cct->duv, duv, 5e-4) << kelvin << " K";
            }
        }
    }
}

TEST(ColourGeometry, VectorGraphicShiftsTheTestFromTheUnitCircle) {
    std::array<double, kHueBins> rcs{};
    std::array<double, kHueBins> rhs{};
    rcs[0] = 20.0;    // bin 1: 20 % more chroma, outwards
    rhs[4] = 0.1;     // bin 5: hue turned on by a tenth of the radius
    rcs[8] = -100.0;  // bin 9: no chroma left, at the centre
    const VectorGraphic g = vector_graphic(rcs, rhs);
    const double pi = std::acos(-1.0);
    for (std::size_t j = 0; j < kHueBins; ++j)
        EXPECT_NEAR(std::hypot(g.reference[j].x, g.reference[j].y), 1.0, 1e-12);
    EXPECT_NEAR(std::atan2(g.reference[0].y, g.reference[0].x), 11.25 * pi / 180, 1e-12);
    EXPECT_NEAR(std::hypot(g.test[0].x, g.test[0].y), 1.2, 1e-12);
    EXPECT_NEAR(std::atan2(g.test[0].y, g.test[0].x), 11.25 * pi / 180, 1e-12);
    const double theta5 = (4 * 22.5 + 11.25) * pi / 180;
    EXPECT_NEAR(g.test[4].x, std::cos(theta5) - 0.1 * std::sin(theta5), 1e-12);
    EXPECT_NEAR(g.test[4].y, std::sin(theta5) + 0.1 * std::cos(theta5), 1e-12);
    EXPECT_NEAR(std::hypot(g.test[8].x, g.test[8].y), 0.0, 1e-12);
    EXPECT_NEAR(g.test[1].x, g.reference[1].x, 1e-12) << "no shift, no arrow";
}

TEST(ColourGeometry, DisplayColoursFollowTheHue) {
    EXPECT_EQ(display_colour({0.3127, 0.3290}), 0xffffffu) << "D65 is white";
    EXPECT_EQ(display_colour({0.64, 0.33}) >> 16, 0xffu) << "sRGB red primary";
    EXPECT_EQ(display_colour({0.64, 0.33}) & 0xffffu, 0u);
    const std::uint32_t green = display_colour({0.0743, 0.8338});  // 520 nm
    EXPECT_GT((green >> 8) & 0xff, (green >> 16) & 0xff);
    EXPECT_EQ(display_colour({0.3, 0.0}), 0u) << "no light, no colour";
}

}  // namespace
}  // namespace tavrelo::colour_views
