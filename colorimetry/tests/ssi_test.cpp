// Spectral similarity index: the reference chosen by CCT, and the band,
// resampling and weighting rules that decide the figure.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "colorimetry/grid.hpp"
#include "colorimetry/illuminants.hpp"
#include "colorimetry/ssi.hpp"

namespace colorimetry {
namespace {

struct ReferenceCase {
    double cct_k;
    bool defined;
    double first_nm;  // where the chosen reference starts
    double step_nm;
};

TEST(Ssi, ReferenceByCct) {
    // Planckian on 360..780 nm at 1 nm below 4000 K; CIE daylight on its
    // native 300..830 nm at 5 nm from 4000 K; nothing at or beyond the
    // 1000 K and 20000 K limits.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<ReferenceCase> cases{
        {1000.0, false, 0, 0},  {1000.5, true, 360, 1},  {3999.0, true, 360, 1},
        {4000.0, true, 300, 5}, {19999.0, true, 300, 5}, {20000.0, false, 0, 0},
        {nan, false, 0, 0},     {-3000.0, false, 0, 0},
    };
    for (const ReferenceCase& c : cases) {
        SCOPED_TRACE(c.cct_k);
        const Result<SpectralDistribution> ref = ssi_reference(c.cct_k);
        ASSERT_EQ(ref.ok(), c.defined);
        if (!c.defined) {
            EXPECT_EQ(ref.error().kind, ErrorKind::out_of_range);
            continue;
        }
        EXPECT_EQ(ref->first_nm(), c.first_nm);
        EXPECT_EQ(ref->interval(), c.step_nm);
    }
}

TEST(Ssi, SelfAndScaledCopiesScoreHundred) {
    const SpectralDistribution d50 = ssi_reference(5003.0).value();
    std::vector<double> scaled(d50.values().begin(), d50.values().end());
    for (double& v : scaled) {
        v *= 0.001;
    }
    EXPECT_EQ(*spectral_similarity_index(d50, d50), 100);
    EXPECT_EQ(*spectral_similarity_index(SpectralDistribution::uniform(300, 5, scaled), d50), 100);
}

TEST(Ssi, TestIsZeroOutsideItsOwnRange) {
    // A Planckian cut to 420..780 nm has no power at 375..419 nm against a
    // reference that does: the missing violet costs several points. Holding
    // the 420-nm value below it instead would hide most of the loss.
    const SpectralDistribution ref = ssi_reference(3000.0).value();
    const std::vector<double> cut = planck_spd(3000.0, Grid{420, 780, 1}).value();
    const Result<int> r =
        spectral_similarity_index(SpectralDistribution::uniform(420, 1, cut), ref);
    ASSERT_TRUE(r.ok());
    EXPECT_LT(*r, 95);
    EXPECT_GT(*r, 85);
}

TEST(Ssi, NarrowBandAgainstDaylightScoresLow) {
    // A single 20-nm wide green band shares almost nothing with daylight.
    std::vector<double> band;
    for (int nm = 380; nm <= 780; ++nm) {
        band.push_back(std::exp(-0.5 * std::pow((nm - 530.0) / 10.0, 2)));
    }
    const Result<int> r =
        spectral_similarity_index_at_cct(SpectralDistribution::uniform(380, 1, band), 6500.0);
    ASSERT_TRUE(r.ok());
    EXPECT_LT(*r, 0);
}

}  // namespace
}  // namespace colorimetry
