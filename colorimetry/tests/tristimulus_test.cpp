// Tristimulus integration of a spectrum as an emitter, and chromaticity.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "colorimetry/colorimetry.hpp"

namespace colorimetry {
namespace {

SpectralDistribution flat(int first, int last, int step, double level) {
    return SpectralDistribution::uniform(first, step,
                                         std::vector<double>((last - first) / step + 1, level));
}

TEST(TristimulusEmitter, EqualEnergyIsTheWhiteOfTheNormalisation) {
    // k = 100/Σȳ makes Y of the equal-energy spectrum exactly 100 on both
    // paths and with both observers; x̄, ȳ, z̄ have nearly equal areas.
    for (const auto observer : {Observer::cie1931_2deg, Observer::cie1964_10deg}) {
        for (const int step : {1, 5}) {
            SCOPED_TRACE(step);
            const Xyz xyz = tristimulus_emitter(flat(360, 780, step, 1.0), observer).value();
            EXPECT_NEAR(xyz.Y, 100.0, 1e-9);
            const Xy xy = xy_from(xyz).value();
            EXPECT_NEAR(xy.x, 1.0 / 3.0, 2e-4);
            EXPECT_NEAR(xy.y, 1.0 / 3.0, 2e-4);
        }
    }
}

TEST(TristimulusEmitter, ChromaticityDoesNotDependOnScale) {
    const auto d65 = table(TableId::illuminants).distribution("D65").value();
    std::vector<double> scaled(d65.values().begin(), d65.values().end());
    for (double& v : scaled) {
        v *= 1234.5;
    }
    const auto big = SpectralDistribution::from_samples(d65.wavelengths(), scaled).value();
    const Xy a = xy_from(tristimulus_emitter(d65).value()).value();
    const Xy b = xy_from(tristimulus_emitter(big).value()).value();
    EXPECT_NEAR(a.x, b.x, 1e-15);
    EXPECT_NEAR(a.y, b.y, 1e-15);
}

TEST(TristimulusEmitter, PublishedD65WhitePoints) {
    // CIE 015:2018 (colorimetric data of the CIE illuminants): D65 at (0.31272, 0.32903) for 2° and
    // (0.31382, 0.33100) for 10°.
    const auto d65 = table(TableId::illuminants).distribution("D65").value();
    const Xy two = xy_from(tristimulus_emitter(d65).value()).value();
    EXPECT_NEAR(two.x, 0.31272, 5e-5);
    EXPECT_NEAR(two.y, 0.32903, 5e-5);
    const Xy ten = xy_from(tristimulus_emitter(d65, Observer::cie1964_10deg).value()).value();
    EXPECT_NEAR(ten.x, 0.31382, 5e-5);
    EXPECT_NEAR(ten.y, 0.33100, 5e-5);
}

TEST(TristimulusEmitter, FiveAndOneNanometrePathsAgree) {
    // F2 at 5 nm, and the same spectrum Sprague-interpolated to 1 nm: they
    // differ only by the integration step (about 1e-5 in y for F2).
    const auto f2 = table(TableId::illuminants).distribution("F2").value();
    const auto one_nm = resample_whole_nm(f2).value();
    const Xy a = xy_from(tristimulus_emitter(f2).value()).value();
    const Xy b = xy_from(tristimulus_emitter(one_nm).value()).value();
    EXPECT_NEAR(a.x, b.x, 5e-5);
    EXPECT_NEAR(a.y, b.y, 5e-5);
}

TEST(TristimulusEmitter, BadInputGivesAnErrorNotACrash) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<double> nm, v;
        ErrorKind kind;
    };
    const std::vector<Case> cases{
        {"empty", {}, {}, ErrorKind::too_short},
        {"one sample", {555}, {1}, ErrorKind::too_short},
        {"NaN", {500, 501, 502}, {1, nan, 1}, ErrorKind::invalid_input},
        {"infinity", {500, 501, 502}, {1, HUGE_VAL, 1}, ErrorKind::invalid_input},
        {"beyond the observer", {900, 950, 1000}, {1, 1, 1}, ErrorKind::out_of_range},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sd = SpectralDistribution::from_samples(c.nm, c.v).value();
        const auto xyz = tristimulus_emitter(sd);
        ASSERT_FALSE(xyz.ok());
        EXPECT_EQ(xyz.error().kind, c.kind);
    }
}

TEST(Chromaticity, DarkOrNegativeTotalHasNoChromaticity) {
    for (const double level : {0.0, -1.0}) {
        SCOPED_TRACE(level);
        const Xyz dark = tristimulus_emitter(flat(380, 780, 1, level)).value();
        EXPECT_EQ(xy_from(dark).error().kind, ErrorKind::dark);
        EXPECT_EQ(uv1960_from(dark).error().kind, ErrorKind::dark);
        EXPECT_EQ(uv1976_from(dark).error().kind, ErrorKind::dark);
    }
}

TEST(TristimulusEmitter, NegativeNoiseIsIntegratedAsItIs) {
    // A dark-corrected measurement dips below zero in its tails; the
    // integral is linear, so the dip only subtracts its own share.
    std::vector<double> values(401, 1.0);
    const auto clean = SpectralDistribution::uniform(380, 1, values);
    values[0] = -0.5;  // 380 nm, where the observer is nearly blind
    const auto noisy = SpectralDistribution::uniform(380, 1, values);
    const Xy a = xy_from(tristimulus_emitter(clean).value()).value();
    const Xy b = xy_from(tristimulus_emitter(noisy).value()).value();
    EXPECT_NEAR(a.x, b.x, 1e-4);
    EXPECT_NE(a.x, b.x);
}

TEST(Chromaticity, UcsCoordinatesAgreeWithEachOther) {
    const Xyz xyz{41.24, 21.26, 1.93};
    const Xy xy = xy_from(xyz).value();
    const Uv uv = uv1960_from(xyz).value();
    const Uv uv76 = uv1976_from(xyz).value();
    const Uv from_xy = uv1960_from(xy).value();
    EXPECT_NEAR(uv.u, from_xy.u, 1e-15);
    EXPECT_NEAR(uv.v, from_xy.v, 1e-15);
    EXPECT_EQ(uv76.u, uv.u);                 // u' = u
    EXPECT_NEAR(uv76.v, 1.5 * uv.v, 1e-15);  // v' = 1.5 v
}

}  // namespace
}  // namespace colorimetry
