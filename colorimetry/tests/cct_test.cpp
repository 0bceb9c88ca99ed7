// McCamy, Ohno and Robertson CCT.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "colorimetry/colorimetry.hpp"

namespace colorimetry {
namespace {

Uv planckian_uv(double t) {
    const auto spd = planck_spd(t, kGrid360To780).value();
    return uv1960_from(tristimulus_sum(spd, kGrid360To780, Observer::cie1931_2deg)).value();
}

// A point `duv` away from the Planckian locus at `t`, perpendicular to it
// (positive towards green, i.e. larger v).
Uv off_locus(double t, double duv) {
    const Uv a = planckian_uv(t * 0.999);
    const Uv b = planckian_uv(t * 1.001);
    const Uv c = planckian_uv(t);
    const double du = b.u - a.u;
    const double dv = b.v - a.v;
    const double len = std::hypot(du, dv);
    // Normal to the tangent, pointing to +v (the locus runs towards -u as T rises).
    double nu = -dv / len;
    double nv = du / len;
    if (nv < 0) {
        nu = -nu;
        nv = -nv;
    }
    return Uv{c.u + duv * nu, c.v + duv * nv};
}

TEST(CctOhno, FindsPlanckianTemperaturesAcrossBothTables) {
    for (const double t : {1010.0, 1500.0, 2000.0, 2856.0, 3000.0, 4000.0, 5000.0, 6500.0, 10000.0,
                           20000.0, 24000.0, 50000.0, 99000.0}) {
        SCOPED_TRACE(t);
        const auto r = cct_ohno(planckian_uv(t)).value();
        EXPECT_NEAR(r.cct_k, t, 2e-6 * t);
        EXPECT_NEAR(r.duv, 0.0, 1e-7);
        EXPECT_FALSE(r.at_table_edge);
        if (t < 25000.0) {
            const auto s = cct_ohno(planckian_uv(t), PlanckTable::to_25000k).value();
            EXPECT_NEAR(s.cct_k, r.cct_k, 1e-9 * t);  // rows below 25000 K are shared
        }
    }
}

TEST(CctOhno, SignAndSizeOfDuvOnBothSolutionPaths) {
    // 0.001 takes the triangular solution, 0.01 the parabolic one.
    for (const double duv : {0.001, -0.001, 0.01, -0.01, 0.02}) {
        for (const double t : {2700.0, 4000.0, 6500.0}) {
            SCOPED_TRACE(testing::Message() << t << " K, Duv " << duv);
            const auto r = cct_ohno(off_locus(t, duv)).value();
            EXPECT_NEAR(r.duv, duv, 2e-5);
            EXPECT_NEAR(r.cct_k, t, 0.002 * t);
        }
    }
}

TEST(CctOhno, FlagsResultsBeyondTheTable) {
    // Deep red lies below 1000 K: the result is an extrapolation.
    const auto red = cct_ohno(planckian_uv(800.0)).value();
    EXPECT_TRUE(red.at_table_edge);
    const auto blue = cct_ohno(planckian_uv(30000.0), PlanckTable::to_25000k).value();
    EXPECT_TRUE(blue.at_table_edge);
}

TEST(CctRobertson, UsesTheCorrectedTableRow) {
    // The 325-mired row printed as u = 0.24702 would put a 3000 K Planckian at 2986.6 K.
    EXPECT_NEAR(cct_robertson(planckian_uv(3000.0)).value(), 2999.9, 0.1);
    for (const double t : {2000.0, 2700.0, 4000.0, 5000.0, 6500.0, 10000.0}) {
        SCOPED_TRACE(t);
        EXPECT_NEAR(cct_robertson(planckian_uv(t)).value(), t, 2e-4 * t);
    }
}

TEST(CctRobertson, StopsAtTheEndsOfTheTable) {
    EXPECT_NEAR(cct_robertson(planckian_uv(1200.0)).value(), 1e6 / 600.0, 1e-9);
}

TEST(Cct, NonFiniteInputGivesNoValue) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(cct_ohno(Uv{nan, 0.3}).ok());
    EXPECT_FALSE(cct_robertson(Uv{0.2, HUGE_VAL}).ok());
    EXPECT_FALSE(cct_mccamy(Xy{0.3, 0.1858}).ok());  // n has a zero denominator
    EXPECT_FALSE(cct_mccamy(Xy{nan, 0.3}).ok());
}

TEST(CctMcCamy, PublishedExamples) {
    // McCamy (1992) gives 6504 K for D65 (0.3127, 0.3290) and 2856 K for A
    // (0.4476, 0.4074), each within about 2 K of the true CCT.
    EXPECT_NEAR(cct_mccamy(Xy{0.3127, 0.3290}).value(), 6505, 2);
    EXPECT_NEAR(cct_mccamy(Xy{0.4476, 0.4074}).value(), 2857, 2);
}

}  // namespace
}  // namespace colorimetry
