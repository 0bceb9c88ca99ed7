// The fast methods against the previous ones (colorimetry::previous) over
// many random spectra. What was rearranged for speed must give the same
// numbers:
//   - Ohno's CCT and Planck's law: the same doubles (the stored table, the
//     block search and the cached λ⁻⁵ factors change no rounding);
//   - CQS: the same doubles (its sums keep their order);
//   - Ra and TM-30: the sums run in another order and CAM02-UCS takes
//     cos h and sin h from a and b, so the last bits move; they must agree
//     far below the 1e-6 the reference figures are held to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "colorimetry/cct.hpp"
#include "colorimetry/colour_rendering.hpp"
#include "colorimetry/cqs.hpp"
#include "colorimetry/illuminants.hpp"
#include "colorimetry/previous/previous.hpp"
#include "colorimetry/tm30.hpp"

namespace colorimetry {
namespace {

// Agreement owed by the rearranged methods, on their 0..100 scales.
constexpr double kIndexAgreement = 1e-9;

// The stored Planckian table was written with glibc's expm1. Under another
// C library the previous method recomputes it with that library's expm1,
// which differs in the last bit of some rows: there Ohno's CCT, and what
// follows from it, agree to rounding instead of to the bit. Ohno's parabola
// through three rows 0.01 % apart magnifies a last-bit difference about a
// thousandfold (5e-12 in Duv under MinGW).
#ifdef _WIN32
constexpr bool kStoredTableIsThisLibrarys = false;
#else
constexpr bool kStoredTableIsThisLibrarys = true;
#endif
constexpr double kRelativeRounding = 1e-9;
// Towards 100000 K the locus hardly moves with T: there a last-bit change
// in (u, v) moves the CCT by parts in 1e9.
constexpr double kCctRelativeRounding = 1e-7;

struct Spectra {
    std::mt19937_64 random{20261216};

    double uniform(double lo, double hi) {
        return std::uniform_real_distribution<>(lo, hi)(random);
    }

    // Up to four bands (narrow LED lines to broad phosphors) over a
    // blackbody-like slope, sometimes with measurement noise and a dark
    // stretch; on a 1-nm, a 5-nm, or an irregular device grid.
    SpectralDistribution next() {
        const int bands = 1 + static_cast<int>(random() % 4);
        std::vector<std::array<double, 3>> b;
        for (int k = 0; k < bands; ++k) {
            b.push_back({uniform(400.0, 700.0), uniform(3.0, 80.0), uniform(0.05, 1.0)});
        }
        const double slope = uniform(-0.002, 0.004);
        const double base = uniform(0.0, 0.3);
        const double noise = random() % 3 == 0 ? uniform(0.0, 0.01) : 0.0;
        const double dark_below = random() % 5 == 0 ? uniform(380.0, 450.0) : 0.0;
        const auto value = [&](double nm) {
            double v = std::max(0.0, base * (1.0 + slope * (nm - 560.0)));
            for (const auto& [centre, width, height] : b) {
                v += height * std::exp(-0.5 * std::pow((nm - centre) / width, 2));
            }
            v += noise * uniform(0.0, 1.0);
            return nm < dark_below ? 0.0 : v;
        };
        std::vector<double> nm;
        std::vector<double> values;
        switch (random() % 3) {
            case 0:
                for (int w = 380; w <= 780; ++w) {
                    nm.push_back(w);
                }
                break;
            case 1:
                for (int w = 380; w <= 780; w += 5) {
                    nm.push_back(w);
                }
                break;
            default:
                for (int i = 0; i < 671; ++i) {
                    nm.push_back(std::round((380.0 + i * 620.0 / 670.0) * 1000.0) / 1000.0);
                }
                break;
        }
        for (const double w : nm) {
            values.push_back(value(w));
        }
        return SpectralDistribution::from_samples(nm, values).value();
    }
};

// Both failed the same way, or both gave a result.
template <typename T>
bool same_outcome(const Result<T>& fast, const Result<T>& before, const std::string& what) {
    EXPECT_EQ(fast.ok(), before.ok()) << what;
    if (fast.ok() != before.ok()) {
        return false;
    }
    if (!fast.ok()) {
        EXPECT_EQ(fast.error().kind, before.error().kind) << what;
        EXPECT_EQ(fast.error().message, before.error().message) << what;
        return false;
    }
    return true;
}

// NaN (an empty TM-30 hue bin) only where the previous method had it.
void expect_close(double fast, double before, double tolerance, const std::string& what) {
    if (std::isnan(before)) {
        EXPECT_TRUE(std::isnan(fast)) << what;
        return;
    }
    EXPECT_NEAR(fast, before, tolerance) << what;
}

// The same double where the table is this library's own; otherwise the
// same to `relative`.
void expect_same(double fast, double before, const std::string& what,
                 double relative = kRelativeRounding) {
    if (kStoredTableIsThisLibrarys || std::isnan(before)) {
        EXPECT_TRUE(fast == before || (std::isnan(fast) && std::isnan(before)))
            << what << ": " << fast << " against " << before;
    } else {
        EXPECT_NEAR(fast, before, relative * std::max(1.0, std::abs(before))) << what;
    }
}

TEST(PreviousMethods, OhnoGivesTheSameDoublesAnywhereInThePlane) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<> near_u(0.17, 0.46);
    std::uniform_real_distribution<> near_v(0.25, 0.38);
    std::uniform_real_distribution<> anywhere(-1.0, 2.0);
    for (int k = 0; k < 20000; ++k) {
        // Most points near the locus, some far off it (deep colours, and
        // points no light gives), both tables.
        const bool far = k % 10 == 0;
        const Uv uv{far ? anywhere(random) : near_u(random),
                    far ? anywhere(random) : near_v(random)};
        for (const PlanckTable table : {PlanckTable::to_100000k, PlanckTable::to_25000k}) {
            const auto fast = cct_ohno(uv, table);
            const auto before = previous::cct_ohno(uv, table);
            const std::string what = "u " + std::to_string(uv.u) + ", v " + std::to_string(uv.v);
            if (same_outcome(fast, before, what)) {
                EXPECT_EQ(fast->at_table_edge, before->at_table_edge) << what;
                // Past the table's ends, or far off the locus where no
                // light lands, the parabola is ill-conditioned: under another
                // C library the result may move by 1e-4 relatively there.
                const bool conditioned = !before->at_table_edge && std::abs(before->duv) < 0.05;
                if (kStoredTableIsThisLibrarys || conditioned) {
                    expect_same(fast->cct_k, before->cct_k, what, kCctRelativeRounding);
                    expect_same(fast->duv, before->duv, what);
                }
            }
            if (testing::Test::HasFailure()) {
                return;
            }
        }
    }
}

TEST(PreviousMethods, PlanckGivesTheSameDoubles) {
    const Grid grids[] = {kGrid360To780, kGrid380To780, kGrid380To780By5, Grid{100, 1500, 7}};
    for (double t = 500.0; t < 60000.0; t *= 1.37) {
        for (const Grid& grid : grids) {
            const auto fast = planck_spd(t, grid);
            const auto before = previous::planck_spd(t, grid);
            ASSERT_TRUE(fast.ok() && before.ok());
            ASSERT_EQ(*fast, *before) << t << " K from " << grid.start_nm << " nm";
        }
    }
}

TEST(PreviousMethods, ColourQualityAgreesOverRandomSpectra) {
    Spectra spectra;
    int evaluated = 0;
    for (int k = 0; k < 600; ++k) {
        const SpectralDistribution sd = spectra.next();
        const std::string what = "spectrum " + std::to_string(k);

        const auto ra = colour_rendering(sd);
        const auto ra_before = previous::colour_rendering(sd);
        if (same_outcome(ra, ra_before, what + " Ra")) {
            EXPECT_EQ(ra->cct_k, ra_before->cct_k) << what;
            EXPECT_EQ(ra->reference, ra_before->reference) << what;
            expect_close(ra->ra, ra_before->ra, kIndexAgreement, what + " Ra");
            for (std::size_t i = 0; i < ra->r.size(); ++i) {
                expect_close(ra->r[i], ra_before->r[i], kIndexAgreement,
                             what + " R" + std::to_string(i + 1));
            }
        }

        const auto qa = cqs(sd);
        const auto qa_before = previous::cqs(sd);
        if (same_outcome(qa, qa_before, what + " Qa")) {
            expect_same(qa->qa, qa_before->qa, what + " Qa");
            expect_same(qa->cct_k, qa_before->cct_k, what + " CQS CCT");
            for (std::size_t i = 0; i < qa->delta_e.size(); ++i) {
                expect_same(qa->delta_e[i], qa_before->delta_e[i],
                            what + " VS" + std::to_string(i + 1));
            }
            expect_same(qa->cct_factor, qa_before->cct_factor, what + " CCT factor");
        }

        const auto tm = tm30(sd);
        const auto tm_before = previous::tm30(sd);
        if (same_outcome(tm, tm_before, what + " TM-30")) {
            ++evaluated;
            expect_same(tm->cct_k, tm_before->cct_k, what + " TM-30 CCT");
            expect_same(tm->duv, tm_before->duv, what + " Duv");
            EXPECT_EQ(tm->reference, tm_before->reference) << what;
            expect_close(tm->rf, tm_before->rf, kIndexAgreement, what + " Rf");
            expect_close(tm->rg, tm_before->rg, kIndexAgreement, what + " Rg");
            for (std::size_t j = 0; j < kTm30HueBins; ++j) {
                const std::string bin = what + " bin " + std::to_string(j + 1);
                expect_close(tm->rf_hj[j], tm_before->rf_hj[j], kIndexAgreement, bin);
                expect_close(tm->rcs_hj[j], tm_before->rcs_hj[j], kIndexAgreement, bin);
                expect_close(tm->rhs_hj[j], tm_before->rhs_hj[j], kIndexAgreement, bin);
            }
            for (std::size_t s = 0; s < kTm30Samples; ++s) {
                expect_close(tm->rf_ces[s], tm_before->rf_ces[s], kIndexAgreement,
                             what + " CES" + std::to_string(s + 1));
            }
        }
    }
    // The generator must give mostly usable light, or the test proves little.
    EXPECT_GT(evaluated, 500);
}

}  // namespace
}  // namespace colorimetry
