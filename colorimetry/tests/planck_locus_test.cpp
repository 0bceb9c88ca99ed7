// The compiled-in Planckian table against Planck's law.
#include <gtest/gtest.h>

#include <cmath>

#include "planck_locus.hpp"

namespace colorimetry::detail {
namespace {

// Written with glibc's expm1, the table is the computed one to the bit.
// Another C library's expm1 may differ in the last place of some of its
// terms.
#ifdef _WIN32
constexpr int kUlps = 8;
#else
constexpr int kUlps = 0;
#endif

bool within_ulps(double stored, double computed) {
    double a = computed;
    double b = computed;
    for (int k = 0; k < kUlps; ++k) {
        a = std::nextafter(a, -INFINITY);
        b = std::nextafter(b, INFINITY);
    }
    return stored >= a && stored <= b;
}

TEST(PlanckLocus, StoredRowsAreThoseOfPlancksLaw) {
    for (const PlanckTable which : {PlanckTable::to_100000k, PlanckTable::to_25000k}) {
        const PlanckianRows computed = computed_rows(which);
        const PlanckianRows& stored = planckian_rows(which);
        ASSERT_EQ(stored.t.size(), computed.t.size());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < stored.t.size(); ++i) {
            ASSERT_EQ(stored.t[i], computed.t[i]) << i;
            if (!within_ulps(stored.u[i], computed.u[i]) ||
                !within_ulps(stored.v[i], computed.v[i])) {
                ++differing;
                ADD_FAILURE() << "row " << i << " (" << stored.t[i] << " K): stored " << stored.u[i]
                              << ", " << stored.v[i] << "; computed " << computed.u[i] << ", "
                              << computed.v[i];
            }
            if (differing > 5) {
                FAIL() << "the stored table is out of date: rebuild it with the "
                          "colorimetry_planck_locus_table_update target";
            }
        }
    }
}

TEST(PlanckLocus, TablesSpanTheirRanges) {
    const PlanckianRows& longer = planckian_rows(PlanckTable::to_100000k);
    const PlanckianRows& shorter = planckian_rows(PlanckTable::to_25000k);
    EXPECT_EQ(longer.t.front(), 1000.0);
    EXPECT_EQ(longer.t.back(), 100000.0);
    EXPECT_EQ(shorter.t.back(), 25000.0);
    EXPECT_EQ(shorter.t[shorter.t.size() - 2], 24999.0);
    // The locus runs from red towards blue: u falls all along it.
    for (std::size_t i = 1; i < longer.u.size(); ++i) {
        ASSERT_LT(longer.u[i], longer.u[i - 1]) << i;
    }
}

}  // namespace
}  // namespace colorimetry::detail
