// The figures of a scan: the shared interpolation gives what each method
// gives on its own, a flat spectrum has the illuminance lightcalc gives it,
// and a dark one has no colour.
#include "series/evaluate.hpp"

#include <gtest/gtest.h>

#include "series/luminaire.hpp"

namespace series {
namespace {

// A figure passes when both sides lack it or when both have it within `tol`. Presence is compared
// first, so an empty optional is never dereferenced. `ASSERT_EQ` returns from this helper alone,
// so the calling test goes on to the remaining figures.
void expect_same(const std::optional<double>& a, const std::optional<double>& b, double tol,
                 const char* what) {
    ASSERT_EQ(a.has_value(), b.has_value()) << what;
    if (a) {
        EXPECT_NEAR(*a, *b, tol) << what;
    }
}

TEST(Evaluate, OneInterpolationGivesWhatEachMethodGivesOnItsOwn) {
    const std::vector<double> nm = device_grid();
    LuminaireModel model;
    // Warm channel alone, cool channel alone, then both together; the first two after 600 s of
    // light, the last at switch-on.
    for (const LuminaireState state : {LuminaireState{1.0, 0.0, 600.0},
                                       LuminaireState{0.0, 1.0, 600.0},
                                       LuminaireState{0.7, 0.4, 0.0}}) {
        const std::vector<double> values = model.spectrum(nm, state);
        const Figures shared = evaluate(nm, values);
        const Figures apart = evaluate_separately(nm, values);
        expect_same(shared.illuminance_lx, apart.illuminance_lx, 1e-9, "lx");
        expect_same(shared.x, apart.x, 1e-12, "x");
        expect_same(shared.y, apart.y, 1e-12, "y");
        expect_same(shared.u_prime, apart.u_prime, 1e-12, "u'");
        expect_same(shared.v_prime, apart.v_prime, 1e-12, "v'");
        expect_same(shared.cct_k, apart.cct_k, 1e-6, "CCT");
        expect_same(shared.duv, apart.duv, 1e-9, "Duv");
        expect_same(shared.ra, apart.ra, 1e-6, "Ra");
        expect_same(shared.r9, apart.r9, 1e-6, "R9");
        expect_same(shared.rf, apart.rf, 1e-6, "Rf");
        expect_same(shared.rg, apart.rg, 1e-6, "Rg");
        // Two absent figures count as equal above, so this line proves that real numbers were
        // compared.
        EXPECT_TRUE(shared.ra && shared.rf && shared.cct_k);
    }
}

TEST(Evaluate, AFlatSpectrumHasTheIlluminanceLightcalcGivesIt) {
    // 1 mW/m²/nm on the device grid: lightcalc's figure is 72.983 lx.
    const std::vector<double> nm = device_grid();
    const Figures f = evaluate(nm, std::vector<double>(nm.size(), 1.0));
    ASSERT_TRUE(f.illuminance_lx.has_value());
    EXPECT_NEAR(*f.illuminance_lx, 72.983, 0.05);
    EXPECT_NEAR(*f.x, 1.0 / 3.0, 2e-3) << "equal energy";
}

TEST(Evaluate, BelowOneLuxOnlyTheIlluminanceIsGiven) {
    const std::vector<double> nm = device_grid();
    // A hundredth of the flat spectrum in the test before, so about 0.73 lx: measurable, yet under
    // `kDarkLx`.
    const Figures f = evaluate(nm, std::vector<double>(nm.size(), 0.01));
    ASSERT_TRUE(f.illuminance_lx.has_value());
    EXPECT_LT(*f.illuminance_lx, kDarkLx);
    // The optionals are tested for presence, not for value, so a single colour figure given in the
    // dark fails the line.
    EXPECT_FALSE(f.x || f.cct_k || f.ra || f.rf || f.rg);
    // No points at all gives no illuminance, which differs from a measured zero.
    EXPECT_FALSE(evaluate({}, {}).illuminance_lx.has_value()) << "nothing measured, nothing given";
}

}  // namespace
}  // namespace series
