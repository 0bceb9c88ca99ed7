// CIE 13.3 colour rendering: reference choice, bounds and failures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "colorimetry/colorimetry.hpp"

namespace colorimetry {
namespace {

SpectralDistribution planckian(double t) {
    return SpectralDistribution::uniform(360, 1, planck_spd(t, kGrid360To780).value());
}

SpectralDistribution band(double centre, double fwhm) {
    std::vector<double> v;
    for (int nm = 380; nm <= 780; ++nm) {
        v.push_back(std::exp(-0.5 * std::pow((nm - centre) / (fwhm / 2.3548), 2)));
    }
    return SpectralDistribution::uniform(380, 1, v);
}

TEST(ColourRendering, ReferenceSwitchesToDaylightAt5000K) {
    struct Case {
        double t;
        ReferenceKind reference;
        double min_ra;
    };
    // A Planckian test renders perfectly against a Planckian reference; just
    // above 5000 K it meets daylight of the same CCT and loses a little.
    for (const Case c :
         {Case{2700, ReferenceKind::planckian, 99.99}, Case{4990, ReferenceKind::planckian, 99.99},
          Case{5010, ReferenceKind::daylight, 95.0}, Case{6500, ReferenceKind::daylight, 95.0}}) {
        SCOPED_TRACE(c.t);
        const auto cr = colour_rendering(planckian(c.t)).value();
        EXPECT_EQ(cr.reference, c.reference);
        EXPECT_NEAR(cr.cct_k, c.t, 1e-3 * c.t);
        EXPECT_GT(cr.ra, c.min_ra);
        EXPECT_LE(cr.ra, 100.0 + 1e-9);
    }
}

TEST(ColourRendering, DaylightRendersAsItsOwnReference) {
    const auto d = daylight_spd(6500, kGrid360To780, DaylightInterpolation::linear).value();
    const auto cr = colour_rendering_360_780(d).value();
    EXPECT_EQ(cr.reference, ReferenceKind::daylight);
    EXPECT_GT(cr.ra, 99.98);
}

TEST(ColourRendering, RaIsTheMeanOfTheFirstEight) {
    const auto cr =
        colour_rendering(table(TableId::illuminants).distribution("F11").value()).value();
    double sum = 0.0;
    for (std::size_t i = 0; i < 8; ++i) {
        sum += cr.r[i];
    }
    EXPECT_DOUBLE_EQ(cr.ra, sum / 8.0);
    EXPECT_LT(cr.r[8], 50.0);  // F11 renders saturated red (R9) poorly
}

TEST(ColourRendering, NarrowBandsGiveAValueOrOutOfRange) {
    // Red lies below the Robertson table: CCT is held at 1667 K and Ra,
    // strongly negative, is still defined. Deep blue lands beyond the
    // daylight locus (25000 K), where there is no reference.
    const auto red = colour_rendering(band(630, 20)).value();
    EXPECT_NEAR(red.cct_k, 1e6 / 600.0, 1e-6);
    EXPECT_LT(red.ra, 0.0);
    EXPECT_EQ(colour_rendering(band(450, 20)).error().kind, ErrorKind::out_of_range);
}

TEST(ColourRendering, BadInputGivesAnErrorNotACrash) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<double> nm, v;
        ErrorKind kind;
    };
    const std::vector<Case> cases{
        {"empty", {}, {}, ErrorKind::too_short},
        {"one sample", {555}, {1}, ErrorKind::too_short},
        {"dark", {380, 580, 780}, {0, 0, 0}, ErrorKind::dark},
        {"negative total", {380, 580, 780}, {-1, -1, -1}, ErrorKind::dark},
        {"NaN", {380, 580, 780}, {1, nan, 1}, ErrorKind::invalid_input},
        {"infrared only", {900, 950, 1000}, {1, 1, 1}, ErrorKind::out_of_range},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sd = SpectralDistribution::from_samples(c.nm, c.v).value();
        const auto cr = colour_rendering(sd);
        ASSERT_FALSE(cr.ok());
        EXPECT_EQ(cr.error().kind, c.kind);
    }
    EXPECT_EQ(colour_rendering_360_780(std::vector<double>(420, 1.0)).error().kind,
              ErrorKind::invalid_input);
}

}  // namespace
}  // namespace colorimetry
