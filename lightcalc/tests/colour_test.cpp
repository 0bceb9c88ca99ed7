/*
 * Checks the colour part of the record that compute returns, along with the helpers for dominant
 * wavelength and SSI reference. Synthetic spectra (Planckian, single lines, dark) go through
 * compute, and the tests then look at key order, values and NaN results. Many checks rely on the
 * colour keys following 32 radiometric ones, so a new radiometric key shifts the offsets used
 * here.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "colorimetry/illuminants.hpp"
#include "colorimetry/tables.hpp"
#include "lightcalc/colour.hpp"
#include "lightcalc/compute.hpp"
#include "tavrelo/rounding.hpp"

namespace lightcalc {
namespace {

struct Spectrum {
    std::vector<double> nm;
    std::vector<double> mw;
};

// 401 zero samples, with the sample for wavelength w at index w - 380. lines() depends on that
// layout.
Spectrum dark_380_780() {
    Spectrum s;
    for (int w = 380; w <= 780; ++w) {
        s.nm.push_back(w);
        s.mw.push_back(0.0);
    }
    return s;
}

// Wavelengths must lie in 380..780, as the index is not checked: 550 becomes 170. If one is given
// twice, the later value wins.
Spectrum lines(std::initializer_list<std::pair<int, double>> peaks) {
    Spectrum s = dark_380_780();
    for (const auto& [nm, value] : peaks) {
        s.mw[static_cast<std::size_t>(nm - 380)] = value;
    }
    return s;
}

Spectrum planckian_380_780(double kelvin) {
    Spectrum s;
    for (int w = 380; w <= 780; ++w) {
        s.nm.push_back(w);
        // The factor scales all samples alike, so chromaticity and colour temperature do not
        // depend on it.
        s.mw.push_back(colorimetry::planck_radiance(w, kelvin) * 1e-9);
    }
    return s;
}

double num(const Record& r, const char* key) {
    // at() throws on an absent key, so a missing figure fails the test instead of reading as a
    // default.
    return r.at(key).get<double>();
}

// Keeps the record's own iteration order, which is what the order tests compare.
std::vector<std::string> keys_of(const Record& r) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : r.items()) {
        keys.push_back(key);
    }
    return keys;
}

TEST(Colour, FacilityIsLoaded) {
    EXPECT_TRUE(HAVE_COLOUR());
}

TEST(Colour, BlocksFollowTheRadiometricKeysInOrder) {
    const Spectrum s = planckian_380_780(3000.0);
    const Record r = compute(s.nm, s.mw);
    const std::vector<std::string> keys = keys_of(r);
    // 32 radiometric keys, 12 for chromaticity up to purity_pct, and 10 for quality from ra to
    // ssi. This has to be an ASSERT because the next line steps 32 keys into the list.
    ASSERT_EQ(keys.size(), 32u + 12u + 10u);
    const std::vector<std::string> colour(keys.begin() + 32, keys.end());
    EXPECT_EQ(colour, (std::vector<std::string>{
                          "x",           "y",          "x10",      "y10",          "u",
                          "v",           "up",         "vp",       "cct",          "duv",
                          "dominant_nm", "purity_pct", "ra",       "cqs",          "rf",
                          "rg",          "tm30_cct",   "tm30_duv", "tm30_hue_rfs", "tm30_hue_rcs",
                          "tm30_hue_rs", "ssi"}));
    // A Planckian spectrum lies on the Planckian locus, so its own temperature comes back and the
    // distance from the locus is zero.
    EXPECT_NEAR(num(r, "cct"), 3000.0, 1.0);
    EXPECT_NEAR(num(r, "duv"), 0.0, 1e-4);
    // u', v' from x, y agree with u, v: u' = u, v' = 1.5 v.
    EXPECT_NEAR(num(r, "up"), num(r, "u"), 1e-12);
    EXPECT_NEAR(num(r, "vp"), 1.5 * num(r, "v"), 1e-12);
}

TEST(Colour, Tm30ListsHoldTwoDecimals) {
    const Spectrum s = planckian_380_780(3000.0);
    const Record r = compute(s.nm, s.mw);
    const std::pair<const char*, std::size_t> lists[] = {
        {"tm30_hue_rfs", 16}, {"tm30_hue_rcs", 16}, {"tm30_hue_rs", 99}};
    for (const auto& [key, size] : lists) {
        ASSERT_TRUE(r.at(key).is_array()) << key;
        // Two of the lists hold one entry per hue bin (16), the third one per colour sample (99).
        ASSERT_EQ(r.at(key).size(), size) << key;
        for (const auto& v : r.at(key)) {
            const double x = v.get<double>();
            // Rounding a value that already has two decimals changes nothing, so exact equality is
            // the right test.
            EXPECT_EQ(x, tavrelo::round_to(x, 2)) << key;
        }
    }
    // A Planckian test below 4000 K is its own reference: every sample near 100.
    EXPECT_NEAR(r.at("tm30_hue_rs")[0].get<double>(), 100.0, 0.05);
}

TEST(Colour, MonochromaticLineIsItsOwnDominantWavelength) {
    const Spectrum s = lines({{550, 1.0}});
    const Record r = compute(s.nm, s.mw);
    // With a single line the chromaticity is a point of the spectral locus itself, hence full
    // purity.
    EXPECT_NEAR(num(r, "dominant_nm"), 550.0, 1e-6);
    EXPECT_NEAR(num(r, "purity_pct"), 100.0, 1e-6);
}

TEST(Colour, PurpleMixtureHasNoDominantWavelength) {
    // The mixture lies by the line that joins the two ends of the locus. A ray from white through
    // it leaves across that line, where no single wavelength exists, so both figures are NaN while
    // the coordinates stay finite.
    const Spectrum s = lines({{400, 1.0}, {700, 1.0}});
    const Record r = compute(s.nm, s.mw);
    EXPECT_TRUE(std::isnan(num(r, "dominant_nm")));
    EXPECT_TRUE(std::isnan(num(r, "purity_pct")));
    for (const char* key : {"x", "y", "x10", "y10", "u", "v", "up", "vp"}) {
        EXPECT_TRUE(std::isfinite(num(r, key))) << key;
    }
    EXPECT_FALSE(r.contains("sdcm"));
}

TEST(Colour, DarkSpectrumGivesThirteenNaNKeys) {
    const Spectrum s = dark_380_780();
    const Record r = compute(s.nm, s.mw);
    const std::vector<std::string> keys = keys_of(r);
    // Guards the iterators below, which reach 45 keys into the list.
    ASSERT_GE(keys.size(), 32u + 13u);
    const std::vector<std::string> block(keys.begin() + 32, keys.begin() + 45);
    // Compared with a lit spectrum there is one more key, sdcm, placed between duv and
    // dominant_nm.
    EXPECT_EQ(block, (std::vector<std::string>{"x", "y", "x10", "y10", "u", "v", "up", "vp", "cct",
                                               "duv", "sdcm", "dominant_nm", "purity_pct"}));
    for (const auto& key : block) {
        EXPECT_TRUE(std::isnan(r.at(key).get<double>())) << key;
    }
    // No quality step succeeds on a dark spectrum: the record ends there.
    EXPECT_EQ(keys.size(), 45u);
}

TEST(Colour, NegativeVisibleSpectrumIsDark) {
    Spectrum s = dark_380_780();
    s.mw.assign(s.mw.size(), -1.0);
    const Record r = compute(s.nm, s.mw);
    // sdcm serves as the marker of the dark path: the dark spectrum has it, the Planckian and
    // purple ones do not.
    EXPECT_TRUE(r.contains("sdcm"));
}

TEST(Colour, RadiometricOnlyLeavesTheBlocksOut) {
    const Spectrum s = planckian_380_780(3000.0);
    const Record r = compute(tables(), s.nm, s.mw, Blocks::Radiometric);
    EXPECT_EQ(r.size(), 32u);
}

TEST(DominantPurity, WhitePointHasNone) {
    const auto& cmf = colorimetry::cmf(colorimetry::Observer::cie1931_2deg);
    const CmfView view{360.0, 1.0, cmf.x, cmf.y, cmf.z};
    // Equal X, Y and Z put the point at (1/3, 1/3), the white point, so there is no direction in
    // which to look for the locus.
    const DominantPurity white = _dominant_purity(view, {1.0, 1.0, 1.0});
    EXPECT_TRUE(std::isnan(white.dominant_nm));
    EXPECT_TRUE(std::isnan(white.purity_pct));
    // All zeros leave no sum to divide by, so there is no chromaticity at all.
    const DominantPurity none = _dominant_purity(view, {0.0, 0.0, 0.0});
    EXPECT_TRUE(std::isnan(none.dominant_nm));
}

TEST(DominantPurity, HalfwayToTheLocusIsFiftyPercent) {
    // Locus point of 600 nm mixed half and half (in chromaticity) with E.
    const auto& cmf = colorimetry::cmf(colorimetry::Observer::cie1931_2deg);
    const CmfView view{360.0, 1.0, cmf.x, cmf.y, cmf.z};
    const std::size_t i = cmf.index(600);
    const double sum = cmf.x[i] + cmf.y[i] + cmf.z[i];
    // The average of the 600 nm locus point and white (1/3) is half of the way out, which makes
    // the purity 50 % and leaves the wavelength at 600.
    const double x = (cmf.x[i] / sum + 1.0 / 3.0) / 2.0;
    const double y = (cmf.y[i] / sum + 1.0 / 3.0) / 2.0;
    // The third value completes the sum to 1, so normalising gives back the same x and y.
    const DominantPurity dp = _dominant_purity(view, {x, y, 1.0 - x - y});
    EXPECT_NEAR(dp.dominant_nm, 600.0, 1e-6);
    EXPECT_NEAR(dp.purity_pct, 50.0, 1e-6);
}

TEST(SsiReference, SwitchesAtFourThousandKelvin) {
    struct Case {
        double cct;
        std::optional<SsiReference> kind;
    };
    // Both limits are exclusive: 1000.0 and 20000.0 give no reference, while 1000.5 and 19999.0
    // do. 4000.0 itself already belongs to daylight.
    const Case cases[] = {
        {3999.0, SsiReference::Planckian},
        {4000.0, SsiReference::Daylight},
        {1000.5, SsiReference::Planckian},
        {19999.0, SsiReference::Daylight},
        {1000.0, std::nullopt},
        {20000.0, std::nullopt},
        {0.0, std::nullopt},
        {std::nan(""), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto ref = _ssi_reference(c.cct);
        // Must stop the test on a mismatch, since c.kind is dereferenced below whenever a
        // reference came back.
        ASSERT_EQ(ref.has_value(), c.kind.has_value()) << c.cct;
        if (ref) {
            EXPECT_EQ(ref->kind, *c.kind) << c.cct;
            EXPECT_EQ(ref->nm.size(), ref->values.size());
        }
    }
}

TEST(SsiReference, ReferencesAreTheNamedIlluminants) {
    const auto planck = _ssi_reference(3999.0);
    ASSERT_TRUE(planck);
    ASSERT_EQ(planck->nm.front(), 360.0);
    // Dividing the last value by the first cancels any common scale, so the shape is tested
    // without fixing how the reference is normalised.
    const double ratio = planck->values.back() / planck->values.front();
    EXPECT_NEAR(ratio,
                colorimetry::planck_radiance(planck->nm.back(), 3999.0) /
                    colorimetry::planck_radiance(planck->nm.front(), 3999.0),
                1e-9 * ratio);

    const auto daylight = _ssi_reference(6504.0);
    ASSERT_TRUE(daylight);
    const auto d = colorimetry::daylight_spd_5nm(6504.0);
    ASSERT_TRUE(d);
    // Exact equality: the daylight reference carries the values of daylight_spd_5nm unscaled.
    EXPECT_EQ(daylight->values, *d);
    EXPECT_EQ(daylight->nm.front(), 300.0);
    EXPECT_EQ(daylight->nm[1] - daylight->nm[0], 5.0);
}

}  // namespace
}  // namespace lightcalc
