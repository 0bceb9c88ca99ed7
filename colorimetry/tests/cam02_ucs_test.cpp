// CAM02-UCS many colours at once against one at a time.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "colorimetry/cam02_ucs.hpp"

namespace colorimetry {
namespace {

bool same_bits(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

TEST(Cam02Ucs, ManyAtOnceGiveTheBitsOfOneAtATime) {
    const Cam02UcsModel model(Xyz{95.05, 100.0, 108.9});
    std::mt19937_64 random(2);
    std::uniform_real_distribution<> tristimulus(0.0, 110.0);
    // Across the chunk boundary (64), with a neutral grey (a = b = 0 up to
    // rounding), black, and a colour with a negative component (J is NaN).
    std::vector<Xyz> colours{{95.05, 100.0, 108.9}, {0.0, 0.0, 0.0}, {-5.0, 10.0, 3.0}};
    while (colours.size() < 150) {
        colours.push_back({tristimulus(random), tristimulus(random), tristimulus(random)});
    }
    for (const auto hue : {Cam02UcsModel::Hue::computed, Cam02UcsModel::Hue::skipped}) {
        std::vector<Cam02UcsColour> many(colours.size());
        model.convert_many(colours, many, hue);
        for (std::size_t i = 0; i < colours.size(); ++i) {
            const Cam02UcsColour one = hue == Cam02UcsModel::Hue::computed
                                           ? model.convert(colours[i])
                                           : model.convert_without_hue(colours[i]);
            EXPECT_TRUE(same_bits(many[i].j_prime, one.j_prime)) << i;
            EXPECT_TRUE(same_bits(many[i].a_prime, one.a_prime)) << i;
            EXPECT_TRUE(same_bits(many[i].b_prime, one.b_prime)) << i;
            EXPECT_TRUE(same_bits(many[i].hue_deg, one.hue_deg)) << i;
            EXPECT_EQ(std::isnan(one.hue_deg), hue == Cam02UcsModel::Hue::skipped) << i;
        }
    }
    std::vector<Cam02UcsColour> too_few(3);
    EXPECT_THROW(model.convert_many(colours, too_few, Cam02UcsModel::Hue::computed),
                 std::invalid_argument);
}

TEST(Cam02Ucs, TheWhiteIsAtTheTopOfTheScaleAndNearlyNeutral) {
    const Xyz white{96.4, 100.0, 82.5};
    const Cam02UcsColour c = Cam02UcsModel(white).convert(white);
    // J = 100, so J' = 1.7 · 100 / 1.7 = 100. CIECAM02 leaves the adopted
    // white a trace of colourfulness (its cone matrix rows do not sum to
    // exactly 1): M' about 0.006.
    EXPECT_NEAR(c.j_prime, 100.0, 1e-12);
    EXPECT_LT(std::hypot(c.a_prime, c.b_prime), 0.01);
}

}  // namespace
}  // namespace colorimetry
