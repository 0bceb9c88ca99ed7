// Spectral distributions and their alignment onto whole-nanometre grids.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "colorimetry/grid.hpp"
#include "colorimetry/spectral_distribution.hpp"

namespace colorimetry {
namespace {

// Takes a plain function pointer, so quartic and cubic can supply both the input samples and the
// expected results.
std::vector<double> sample(const std::vector<double>& nm, double (*f)(double)) {
    std::vector<double> v;
    for (const double x : nm) {
        v.push_back(f(x));
    }
    return v;
}

// Centred on 500 nm and scaled by 100 nm so that the powers stay small across the grids and a 1e-9
// tolerance is meaningful. The fourth-degree term puts it beyond what a cubic spline reproduces
// exactly.
double quartic(double nm) {
    const double t = (nm - 500.0) / 100.0;
    return 1.0 + 0.5 * t - 0.7 * t * t + 0.3 * t * t * t - 0.2 * t * t * t * t;
}
// At 500 nm this is 2.0, at 600 nm 2 - 1 + 0.4 + 0.25 = 1.65.
double cubic(double nm) {
    const double t = (nm - 500.0) / 100.0;
    return 2.0 - t + 0.4 * t * t + 0.25 * t * t * t;
}

// The device grid: 671 points from 380 nm to 1000 nm at 620/670 nm,
// rounded to 3 decimals.
std::vector<double> device_grid() {
    // Rounding makes the steps uneven: the grid starts 380, 380.925, 381.851, 382.776, so steps of
    // 0.925 and 0.926 alternate irregularly. Both ends fall on whole nanometres.
    std::vector<double> nm;
    for (int i = 0; i < 671; ++i) {
        nm.push_back(std::round((380.0 + i * 620.0 / 670.0) * 1000.0) / 1000.0);
    }
    return nm;
}

// 400 nm appears with 1 and then with 9; the stable sort keeps that order, so 9 replaces 1.
TEST(SpectralDistribution, SortsAndKeepsTheLaterOfRepeatedWavelengths) {
    const std::vector<double> nm{500, 400, 450, 400};
    const std::vector<double> v{5, 1, 3, 9};
    const auto sd = SpectralDistribution::from_samples(nm, v).value();
    EXPECT_EQ(std::vector<double>(sd.wavelengths().begin(), sd.wavelengths().end()),
              (std::vector<double>{400, 450, 500}));
    EXPECT_EQ(std::vector<double>(sd.values().begin(), sd.values().end()),
              (std::vector<double>{9, 3, 5}));
}

// Each input breaks one rule only: the first pair has finite wavelengths but unequal lengths, the
// second equal lengths but a NaN.
TEST(SpectralDistribution, RejectsMismatchedOrNonFiniteWavelengths) {
    const std::vector<double> two{1, 2};
    const std::vector<double> one{1};
    const std::vector<double> nan_nm{400, std::numeric_limits<double>::quiet_NaN()};
    EXPECT_EQ(SpectralDistribution::from_samples(two, one).error().kind, ErrorKind::invalid_input);
    EXPECT_EQ(SpectralDistribution::from_samples(nan_nm, two).error().kind,
              ErrorKind::invalid_input);
}

TEST(SpectralDistribution, UniformityIsExactAndIntervalIsTheSmallestStep) {
    const auto device =
        SpectralDistribution::from_samples(device_grid(), std::vector<double>(671, 1.0)).value();
    EXPECT_FALSE(device.is_uniform());
    // The smallest rounded step is 0.925 against an ideal 0.92537, hence the tolerance of one
    // rounding unit.
    EXPECT_NEAR(device.interval(), 620.0 / 670.0, 1e-3);
    const auto five = SpectralDistribution::uniform(380, 5, std::vector<double>(81, 1.0));
    EXPECT_TRUE(five.is_uniform());
    // Exact equality matters, because tristimulus_emitter picks its 5-nm path by comparing
    // interval() with 5.0.
    EXPECT_EQ(five.interval(), 5.0);
}

// Each interpolator reproduces the polynomials it is exact for, so a wrong
// weight or end condition shows as a large error. Sprague is exact for
// quartics away from the two end intervals, whose extra points are not
// polynomial extrapolations; the spline is exact for cubics everywhere.
TEST(Align, InterpolatorsAreExactForTheirPolynomials) {
    std::vector<double> five_nm;
    for (int nm = 380; nm <= 780; nm += 5) {
        five_nm.push_back(nm);
    }
    std::vector<double> irregular;
    // The sine term varies the step between 1.7 and 5.7 nm, so the wavelengths keep rising but are
    // never evenly spaced.
    for (double nm = 380.0; nm <= 780.0; nm += 3.7 + 2.0 * std::sin(nm)) {
        irregular.push_back(nm);
    }
    struct Case {
        const char* name;
        std::vector<double> nm;
        double (*f)(double);
        Interpolation how;
    };
    const std::vector<Case> cases{
        {"Sprague, quartic on 5 nm", five_nm, quartic, Interpolation::sprague},
        {"automatic = Sprague on uniform data", five_nm, quartic, Interpolation::automatic},
        {"spline, cubic on an irregular grid", irregular, cubic, Interpolation::cubic_spline},
        {"automatic = spline on irregular data", irregular, cubic, Interpolation::automatic},
    };
    // Starts two 5-nm intervals inside the data and stops three before its end, which keeps the
    // Sprague cases clear of the end conditions. The irregular data also reach beyond 765 nm, as
    // their last point lies within 5.7 nm of 780.
    const Grid grid{390, 765, 1};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sd = SpectralDistribution::from_samples(c.nm, sample(c.nm, c.f)).value();
        const auto out = align(sd, grid, c.how).value();
        ASSERT_EQ(out.size(), grid.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_NEAR(out[i], c.f(grid.nm_at(i)), 1e-9) << grid.nm_at(i);
        }
    }
}

// The slopes are +0.1 and -0.1 per nm, so 405 and 415 nm both give 1.5. The data are irregular, so
// linear has to be requested; automatic would choose the spline.
TEST(Align, LinearIsPiecewiseLinear) {
    const std::vector<double> nm{400, 410, 430};
    const std::vector<double> v{1, 2, 0};
    const auto sd = SpectralDistribution::from_samples(nm, v).value();
    const auto out = align(sd, Grid{400, 430, 5}, Interpolation::linear).value();
    EXPECT_EQ(out, (std::vector<double>{1, 1.5, 2, 1.5, 1, 0.5, 0}));
}

TEST(Align, ExtendsWithTheEndValuesAndDropsWhatLiesOutside) {
    // 400.5..700.5 at 1 nm: interpolated at 401..700, constant beyond.
    std::vector<double> values;
    for (int i = 0; i <= 300; ++i) {
        values.push_back(1.0 + i);
    }
    const auto sd = SpectralDistribution::uniform(400.5, 1.0, values);
    const auto out = align(sd, kGrid360To780).value();
    // The grid has a 1-nm step from 360, so a wavelength's index is its value less 360. The
    // samples rise by 1 per nm from 1 at 400.5, giving 1.5 at 401 and 300.5 at 700.
    const double at401 = out[401 - 360];
    const double at700 = out[700 - 360];
    EXPECT_NEAR(at401, 1.5, 1e-12);
    EXPECT_NEAR(at700, 300.5, 1e-12);
    // The fill value is the interpolated one at the outermost covered nanometre, not the raw end
    // sample of 1. It is carried outward unchanged, so exact equality is expected.
    EXPECT_EQ(out.front(), at401);
    EXPECT_EQ(out[400 - 360], at401);
    EXPECT_EQ(out[701 - 360], at700);
    EXPECT_EQ(out.back(), at700);
}

TEST(Align, OneNanometreDataPassUnchanged) {
    std::vector<double> values;
    for (int nm = 360; nm <= 780; ++nm) {
        values.push_back(std::sin(nm / 10.0) + 2.0);
    }
    // The input grid equals kGrid360To780, so every target falls on a sample and only rounding
    // error may remain.
    const auto sd = SpectralDistribution::uniform(360, 1, values);
    const auto out = align(sd, kGrid360To780).value();
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_NEAR(out[i], values[i], 1e-12);
    }
}

// Each distribution is built successfully, and align must then refuse it with the stated kind of
// error.
TEST(Align, RejectsWhatCannotBeAligned) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<double> nm, v;
        Interpolation how;
        ErrorKind kind;
    };
    // Each input is meant to trip one rule. The irregular Sprague case has six samples so that it
    // cannot fail as too short, while the five-sample case is evenly spaced so that only its
    // length is at fault. 500.2..500.8 lies inside the grid's range but contains no whole
    // nanometre.
    const std::vector<Case> cases{
        {"empty", {}, {}, Interpolation::automatic, ErrorKind::too_short},
        {"one sample", {500}, {1}, Interpolation::automatic, ErrorKind::too_short},
        {"NaN value",
         {500, 501, 502},
         {1, nan, 1},
         Interpolation::automatic,
         ErrorKind::invalid_input},
        {"infinite value",
         {500, 501},
         {1, HUGE_VAL},
         Interpolation::automatic,
         ErrorKind::invalid_input},
        {"entirely beyond the grid",
         {900, 901, 902},
         {1, 1, 1},
         Interpolation::automatic,
         ErrorKind::out_of_range},
        {"between two whole nanometres",
         {500.2, 500.8},
         {1, 1},
         Interpolation::automatic,
         ErrorKind::out_of_range},
        {"Sprague on an irregular grid",
         {400, 401, 403, 404, 406, 407},
         {1, 1, 1, 1, 1, 1},
         Interpolation::sprague,
         ErrorKind::unsupported},
        {"Sprague with 5 samples",
         {400, 405, 410, 415, 420},
         {1, 1, 1, 1, 1},
         Interpolation::sprague,
         ErrorKind::too_short},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // from_samples checks only wavelengths for finiteness, so NaN and infinite values pass
        // through to align.
        const auto sd = SpectralDistribution::from_samples(c.nm, c.v).value();
        const auto out = align(sd, kGrid360To780, c.how);
        // ASSERT ends the test here, since error() is meaningful only on a failed result.
        ASSERT_FALSE(out.ok());
        EXPECT_EQ(out.error().kind, c.kind);
        EXPECT_FALSE(out.error().message.empty());
    }
}

TEST(ResampleWholeNm, TakesADeviceGridToWholeNanometres) {
    const auto nm = device_grid();
    const auto sd = SpectralDistribution::from_samples(nm, sample(nm, cubic)).value();
    const auto whole = resample_whole_nm(sd).value();
    // Both end points are kept: 1000 - 380 + 1 = 621. The device grid begins and ends on whole
    // nanometres, so nothing is lost at either side.
    ASSERT_EQ(whole.size(), 621u);  // 380..1000
    EXPECT_EQ(whole.first_nm(), 380.0);
    EXPECT_EQ(whole.last_nm(), 1000.0);
    EXPECT_TRUE(whole.is_uniform());
    for (std::size_t i = 0; i < whole.size(); ++i) {
        EXPECT_NEAR(whole.values()[i], cubic(whole.wavelengths()[i]), 1e-9);
    }
}

// The spline keeps the elimination of the last grid it saw: grids taken in
// turn must each be solved on their own positions, and points in any order
// must land in their own intervals.
TEST(CubicSpline, GridsInTurnAndPointsInAnyOrder) {
    const std::vector<double> device = device_grid();
    // Has 671 points like the device grid but ends at 380 + 620 * 0.6 = 752 nm, so recognising a
    // grid by its size alone would reuse the wrong elimination.
    std::vector<double> stretched = device;  // as many points, other steps
    for (double& nm : stretched) {
        nm = 380.0 + (nm - 380.0) * 0.6;
    }
    const std::vector<double> short_grid{400, 410, 425, 450, 480};
    // These points lie within 400..480 nm, which all three grids cover, so no extrapolation
    // enters.
    const std::vector<double> ascending{400, 401.5, 450, 479.9};
    // Begins in the last interval, jumps back and repeats a point, which would expose a search
    // that only moves forward.
    const std::vector<double> shuffled{479.9, 400, 450, 401.5, 401.5};
    // The second round returns to the device grid after the others have replaced its stored
    // elimination.
    for (int round = 0; round < 2; ++round) {
        // as_const gives the three pointers one type, which the braced list needs.
        for (const std::vector<double>* nm : {&device, &std::as_const(stretched), &short_grid}) {
            SCOPED_TRACE(nm->size());
            for (const auto* at : {&ascending, &shuffled}) {
                const auto out = interpolate_cubic_spline(*nm, sample(*nm, cubic), *at).value();
                for (std::size_t i = 0; i < at->size(); ++i) {
                    EXPECT_NEAR(out[i], cubic((*at)[i]), 1e-9) << (*at)[i];
                }
            }
        }
    }
}

// One input takes the ascending shortcut in from_samples and the other the sort-and-merge path;
// both must end in the same samples.
TEST(SpectralDistribution, OrderedSamplesAreTakenAsTheyCome) {
    const std::vector<double> nm{400, 450, 500};
    const std::vector<double> reversed{500, 450, 400};
    const auto in_order = SpectralDistribution::from_samples(nm, std::vector<double>{1, 2, 3});
    const auto sorted = SpectralDistribution::from_samples(reversed, std::vector<double>{3, 2, 1});
    EXPECT_TRUE(std::equal(in_order->values().begin(), in_order->values().end(),
                           sorted->values().begin(), sorted->values().end()));
    EXPECT_TRUE(std::equal(in_order->wavelengths().begin(), in_order->wavelengths().end(),
                           sorted->wavelengths().begin(), sorted->wavelengths().end()));
    // The shortcut must still run survey, or the interval and uniformity would not be set.
    EXPECT_EQ(in_order->interval(), 50.0);
    EXPECT_TRUE(in_order->is_uniform());
}

// Whole-nanometre resampling would need 1,000,000,001 samples here. from_samples accepts the two
// points, so the refusal has to come from resample_whole_nm.
TEST(ResampleWholeNm, RefusesAnAbsurdSpan) {
    const std::vector<double> nm{0, 1e9};
    const std::vector<double> v{1, 1};
    const auto sd = SpectralDistribution::from_samples(nm, v).value();
    EXPECT_EQ(resample_whole_nm(sd).error().kind, ErrorKind::unsupported);
}

}  // namespace
}  // namespace colorimetry
