// Planckian radiators and the CIE daylight series against the CIE tables.
#include <gtest/gtest.h>

#include <cmath>

#include "colorimetry/colorimetry.hpp"

namespace colorimetry {
namespace {

TEST(Planck, ReproducesIlluminantA) {
    // Illuminant A is Planck's law at 2848 K with c2 = 1.435e-2 m·K; with
    // today's c2 the same curve is 2848·1.4388/1.435 K (CIE 015:2018).
    const double t = 2848.0 * 1.4388 / 1.435;
    const auto& illuminants = table(TableId::illuminants);
    const auto a = illuminants.column("A");
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double nm = illuminants.wavelengths_nm[i];
        const double relative = 100.0 * planck_radiance(nm, t) / planck_radiance(560.0, t);
        EXPECT_NEAR(relative, a[i], 1e-5 * a[i] + 1e-6) << nm;
    }
}

TEST(Planck, RejectsNonPhysicalTemperatures) {
    for (const double t : {0.0, -100.0, std::nan(""), HUGE_VAL}) {
        EXPECT_EQ(planck_spd(t, kGrid360To780).error().kind, ErrorKind::out_of_range) << t;
    }
}

TEST(Daylight, ReproducesD65) {
    // D65 is the daylight SPD at 6500·1.4388/1.4380 K with M1, M2 rounded to
    // 3 decimals; its table carries 4 decimals, the components 2.
    const auto d65 = table(TableId::illuminants).column("D65");
    const auto d = daylight_spd_5nm(6500.0 * 1.4388 / 1.4380).value();
    ASSERT_EQ(d.size(), 107u);  // 300..830 nm
    for (std::size_t i = 0; i < d65.size(); ++i) {
        EXPECT_NEAR(d[i], d65[i], 1e-3) << 300 + 5 * i;
    }
}

TEST(Daylight, SpectrumLiesOnTheLocusAtBothPolynomials) {
    // The D illuminant built from S0, S1, S2 must integrate back to its
    // locus chromaticity; a wrong coefficient in either polynomial or in
    // M1, M2 moves it far more than the 3-decimal rounding of M1, M2 does.
    for (const double t : {4000.0, 5000.0, 6500.0, 7000.0, 7000.1, 10000.0, 25000.0}) {
        SCOPED_TRACE(t);
        const Xy locus = daylight_locus(t).value();
        const auto sd = SpectralDistribution::uniform(300, 5, daylight_spd_5nm(t).value());
        const Xy xy = xy_from(tristimulus_emitter(sd).value()).value();
        EXPECT_NEAR(xy.x, locus.x, 3e-4);
        EXPECT_NEAR(xy.y, locus.y, 3e-4);
    }
    // D65's factors, rounded to 3 decimals: the ones that reproduce the D65
    // table in ReproducesD65 (S0 + M1·S1 + M2·S2 at 1e-3).
    const DaylightFactors f = daylight_factors(daylight_locus(6500.0 * 1.4388 / 1.4380).value());
    EXPECT_EQ(f.m1, -0.295);
    EXPECT_EQ(f.m2, -0.689);
}

TEST(Daylight, DefinedFrom4000To25000K) {
    EXPECT_TRUE(daylight_locus(4000.0).ok());
    EXPECT_TRUE(daylight_locus(25000.0).ok());
    for (const double t : {3999.9, 25000.1, std::nan("")}) {
        EXPECT_EQ(daylight_locus(t).error().kind, ErrorKind::out_of_range) << t;
        EXPECT_FALSE(daylight_spd(t, kGrid360To780, DaylightInterpolation::linear).ok());
    }
    EXPECT_EQ(daylight_spd(6500, Grid{290, 780, 1}, DaylightInterpolation::linear).error().kind,
              ErrorKind::out_of_range);
}

TEST(Daylight, BothInterpolationsKeepTheTabulatedPoints) {
    const auto native = daylight_spd_5nm(5500).value();
    const auto linear = daylight_spd(5500, kGrid360To780, DaylightInterpolation::linear).value();
    const auto sprague =
        daylight_spd(5500, kGrid360To780, DaylightInterpolation::sprague_components).value();
    for (int nm = 360; nm <= 780; nm += 5) {
        const double at = native[static_cast<std::size_t>((nm - 300) / 5)];
        const auto i = static_cast<std::size_t>(nm - 360);
        EXPECT_NEAR(linear[i], at, 1e-9) << nm;
        EXPECT_NEAR(sprague[i], at, 1e-9) << nm;
    }
    // Between them, linear lies on the chord and Sprague does not.
    const double chord = (native[(400 - 300) / 5] + native[(405 - 300) / 5]) / 2.0;
    EXPECT_NEAR(linear[402 - 360] * 0.5 + linear[403 - 360] * 0.5, chord, 1e-9);
    EXPECT_GT(std::abs(sprague[402 - 360] + sprague[403 - 360] - 2.0 * chord), 1e-3);
}

}  // namespace
}  // namespace colorimetry
