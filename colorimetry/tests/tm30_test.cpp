// TM-30-18 behaviour that the reference figures do not pin down: the
// reference illuminant around its switch points, the hue bins, and sources
// at the edge of the method's range.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "colorimetry/grid.hpp"
#include "colorimetry/illuminants.hpp"
#include "colorimetry/tables.hpp"
#include "colorimetry/tm30.hpp"

namespace colorimetry {
namespace {

std::vector<double> gaussian_380_780(double peak_nm, double sigma_nm) {
    std::vector<double> v;
    for (int nm = kGrid380To780.start_nm; nm <= kGrid380To780.end_nm; ++nm) {
        v.push_back(std::exp(-0.5 * std::pow((nm - peak_nm) / sigma_nm, 2)));
    }
    return v;
}

struct SwitchCase {
    const char* name;
    std::vector<double> spd;
    Tm30Reference expected;
};

TEST(Tm30, ReferenceChangesSmoothlyAcrossItsSwitchPoints) {
    // A Planckian just below and just above 4000 K, and a D illuminant just
    // below and just above 5000 K: each is nearly its own reference, so Rf
    // stays near 100 on both sides. A blend with its weights swapped, or
    // without equal-luminance scaling, would drop Rf by over a point here.
    const auto planck = [](double k) { return planck_spd(k, kGrid380To780).value(); };
    const auto daylight = [](double k) {
        return daylight_spd(k, kGrid380To780, DaylightInterpolation::sprague_components).value();
    };
    const std::vector<SwitchCase> cases{
        {"Planckian 3995 K", planck(3995.0), Tm30Reference::planckian},
        {"Planckian 4005 K", planck(4005.0), Tm30Reference::blend},
        {"daylight 4995 K", daylight(4995.0), Tm30Reference::blend},
        {"daylight 5015 K", daylight(5015.0), Tm30Reference::daylight},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<Tm30Result> r = tm30_380_780(c.spd);
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(r->reference, c.expected);
        EXPECT_GT(r->rf, 99.9);
        EXPECT_NEAR(r->rg, 100.0, 0.1);
    }
}

TEST(Tm30, MidBlendReferenceDiffersFromBothParents) {
    // At 4500 K the reference is half Planckian, half daylight: neither a
    // pure Planckian nor a pure D illuminant at 4500 K is its own reference.
    for (const auto& spd :
         {planck_spd(4500.0, kGrid380To780).value(),
          daylight_spd(4500.0, kGrid380To780, DaylightInterpolation::sprague_components).value()}) {
        const Result<Tm30Result> r = tm30_380_780(spd);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r->reference, Tm30Reference::blend);
        EXPECT_LT(r->rf, 99.0);
    }
}

TEST(Tm30, SourceMatchingItsReferenceFillsEveryBinWithFullFidelity) {
    const Result<Tm30Result> r = tm30_380_780(planck_spd(3000.0, kGrid380To780).value());
    ASSERT_TRUE(r.ok());
    for (std::size_t j = 0; j < kTm30HueBins; ++j) {
        SCOPED_TRACE(j);
        EXPECT_NEAR(r->rf_hj[j], 100.0, 1e-3);  // also: no bin is empty (NaN)
        EXPECT_NEAR(r->rcs_hj[j], 0.0, 1e-3);
        EXPECT_NEAR(r->rhs_hj[j], 0.0, 1e-5);
    }
    for (double rf : r->rf_ces) {
        EXPECT_NEAR(rf, 100.0, 1e-3);
    }
}

TEST(Tm30, CoolWhiteFluorescentDullsRedsAndLowersGamut) {
    // CIE F2 is the classic halophosphate lamp: poor in deep red, so the red
    // bin (0..22.5°) loses chroma and the gamut shrinks. Catches a chroma
    // shift with the wrong sign or bins counted from the wrong end.
    const SpectralDistribution f2 = table(TableId::illuminants).distribution("F2").value();
    const Result<Tm30Result> r = tm30(f2);
    ASSERT_TRUE(r.ok());
    EXPECT_LT(r->rg, 90.0);
    EXPECT_LT(r->rcs_hj[0], -15.0);
    EXPECT_LT(r->rcs_hj[15], -10.0);
    // Rf is the scale of the mean difference, not the mean of the scaled
    // differences: with that curve the two differ for a poor source.
    double mean_of_rf_ces = 0.0;
    for (double rf : r->rf_ces) {
        mean_of_rf_ces += rf / kTm30Samples;
    }
    EXPECT_GT(std::fabs(r->rf - mean_of_rf_ces), 0.01);
}

TEST(Tm30, DeepRedLedHasFidelityButEmptyBinsAndNoGamut) {
    // A 630-nm LED lies off the end of the Planckian table: its CCT is an
    // extrapolation, and under its reference most samples crowd into a few
    // hue bins, so the others and Rg have no value.
    const Result<Tm30Result> r = tm30_380_780(gaussian_380_780(630.0, 10.0));
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_TRUE(r->cct_at_table_edge);
    EXPECT_LT(r->cct_k, 1000.0);
    EXPECT_TRUE(std::isfinite(r->rf));
    EXPECT_TRUE(std::isnan(r->rg));
    int empty_bins = 0;
    for (double rf : r->rf_hj) {
        empty_bins += std::isnan(rf) ? 1 : 0;
    }
    EXPECT_GT(empty_bins, 0);
    EXPECT_LT(empty_bins, static_cast<int>(kTm30HueBins));
    for (double rf : r->rf_ces) {
        EXPECT_TRUE(std::isfinite(rf));
    }
}

TEST(Tm30, BlueLedBeyondTheDaylightLocusHasNoValue) {
    const Result<Tm30Result> r = tm30_380_780(gaussian_380_780(450.0, 10.0));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, ErrorKind::out_of_range);
}

TEST(Tm30, OtherUniformStepsAreResampledToWholeNanometres) {
    // A 2700 K Planckian at 10 nm: no CES table at that step, so it goes
    // through the 1-nm path and still comes out as its own reference.
    const Result<std::vector<double>> coarse = planck_spd(2700.0, Grid{380, 780, 10});
    ASSERT_TRUE(coarse.ok());
    const Result<Tm30Result> r = tm30(SpectralDistribution::uniform(380, 10.0, *coarse));
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_NEAR(r->cct_k, 2700.0, 0.5);
    EXPECT_GT(r->rf, 99.9);
}

TEST(Tm30, PartialCoverageCountsAsZeroOutsideTheSpectrum) {
    // A 5-nm spectrum over 400..700 nm is taken as zero at 380..395 and
    // 705..780 nm, not extended with its end values.
    const SpectralDistribution f2 = table(TableId::illuminants).distribution("F2").value();
    std::vector<double> nm, values, padded;
    for (std::size_t i = 0; i < f2.size(); ++i) {
        const double w = f2.wavelengths()[i];
        const bool inside = w >= 400.0 && w <= 700.0;
        if (inside) {
            nm.push_back(w);
            values.push_back(f2.values()[i]);
        }
    }
    for (int w = 380; w <= 780; w += 5) {
        const bool inside = w >= 400 && w <= 700;
        padded.push_back(inside ? values[static_cast<std::size_t>((w - 400) / 5)] : 0.0);
    }
    const Result<Tm30Result> cut = tm30(SpectralDistribution::from_samples(nm, values).value());
    const Result<Tm30Result> zeros = tm30(SpectralDistribution::uniform(380, 5, padded));
    ASSERT_TRUE(cut.ok());
    ASSERT_TRUE(zeros.ok());
    EXPECT_DOUBLE_EQ(cut->rf, zeros->rf);
    EXPECT_DOUBLE_EQ(cut->cct_k, zeros->cct_k);
}

}  // namespace
}  // namespace colorimetry
