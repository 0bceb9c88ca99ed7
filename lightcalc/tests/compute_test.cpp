/*
 * Tests the radiometric figures of compute on synthetic 1-nm spectra, and the errors it raises for
 * malformed ones. Most tests build a zero or flat spectrum, change a few samples with set() and
 * run it through radiometric(), which uses the built-in tables so that results do not depend on a
 * data file. The flat case pins all 32 values, and the edge cases pin range limits, the
 * half-maximum run and division by zero.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lightcalc/compute.hpp"
#include "lightcalc/error.hpp"
#include "lightcalc/tables.hpp"

namespace lightcalc {
namespace {

// Two parallel arrays: mw[i] belongs to nm[i].
struct Spectrum {
    std::vector<double> nm;
    std::vector<double> mw;
};

// Whole nanometres first..last, every value `level`.
Spectrum flat(int first, int last, double level) {
    Spectrum s;
    for (int w = first; w <= last; ++w) {
        s.nm.push_back(w);
        s.mw.push_back(level);
    }
    return s;
}

// Exact comparison works because flat() stores whole nanometres. A wavelength that is not in the
// spectrum changes nothing and raises no error.
void set(Spectrum& s, double nm, double value) {
    for (std::size_t i = 0; i < s.nm.size(); ++i) {
        if (s.nm[i] == nm) {
            s.mw[i] = value;
        }
    }
}

// The empty path makes build_tables skip the data file. The tables are built once and shared by
// the tests.
const Tables& builtin() {
    static const Tables t = build_tables({});
    return t;
}

Record radiometric(const Spectrum& s) {
    return compute(builtin(), s.nm, s.mw, Blocks::Radiometric);
}

double num(const Record& r, const char* key) {
    return r.at(key).get<double>();
}

struct Expected {
    const char* key;
    double value;
    double tolerance;  // half a unit in the last digit given
};

// The energy figures can be checked by counting samples, each worth 1e-4. 400..499 nm has 100
// samples, so eb is 0.01; 700..780 has 81, so efr is 0.0081; 380..1000 has 621, so ee is 0.0621.
// Samples above 1000 nm are left out, which puts the centroid at (380 + 1000) / 2 = 690.
TEST(ComputeFlat, FiguresOfOneMilliwattPerNanometre) {
    const Record r = radiometric(flat(380, 1050, 1.0));
    const Expected expected[] = {
        {"lux", 72.983, 5e-4},         {"fc", 6.7803, 5e-5},       {"scotopic_lux", 202.71, 5e-3},
        {"sp", 2.7775, 5e-5},          {"edi", 39.602, 5e-4},      {"eml", 43.699, 5e-4},
        {"eml_ratio", 0.59876, 5e-6},  {"be", 0.0067417, 5e-8},    {"ee", 0.0621, 1e-12},
        {"eb", 0.01, 1e-12},           {"eg", 0.01, 1e-12},        {"er", 0.01, 1e-12},
        {"efr", 0.0081, 1e-12},        {"eir", 0.0219, 1e-12},     {"par", 0.035, 1e-12},
        {"erb_ratio", 1.0, 1e-12},     {"ppfd", 1.37804, 5e-6},    {"ppfd_uv", 0.065119, 5e-7},
        {"ppfd_b", 0.37575, 5e-6},     {"ppfd_g", 0.45935, 5e-6},  {"ppfd_r", 0.54294, 5e-6},
        {"ppfd_fr", 0.50106, 5e-6},    {"ppfd_ir", 0.13199, 5e-6}, {"kppfv", 18.882, 5e-4},
        {"ypfd", 0.96905, 5e-6},       {"r_ratio", 39.399, 5e-4},  {"g_ratio", 33.333, 5e-4},
        {"b_ratio", 27.267, 5e-4},     {"peak_nm", 380.0, 0.0},    {"centroid_nm", 690.0, 1e-9},
        {"half_width_nm", 620.0, 0.0}, {"center_nm", 690.0, 0.0},
    };
    for (const auto& e : expected) {
        EXPECT_NEAR(num(r, e.key), e.value, e.tolerance) << e.key;
    }
}

TEST(ComputeFlat, KeysInRecordOrder) {
    const Record r = radiometric(flat(380, 1050, 1.0));
    // The order is part of the contract: the colour tests find their blocks by skipping these 32
    // keys.
    const std::vector<std::string> order = {
        "lux",           "fc",        "scotopic_lux", "sp",      "ee",      "edi",
        "eml",           "eml_ratio", "be",           "eb",      "eg",      "er",
        "efr",           "ppfd_fr",   "eir",          "ppfd_ir", "par",     "ppfd",
        "ppfd_uv",       "ppfd_b",    "ppfd_g",       "ppfd_r",  "kppfv",   "erb_ratio",
        "ypfd",          "r_ratio",   "g_ratio",      "b_ratio", "peak_nm", "centroid_nm",
        "half_width_nm", "center_nm"};
    std::vector<std::string> keys;
    for (const auto& [key, value] : r.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, order);
}

TEST(ComputeFlat, DataFileTablesChangeOnlyMelanopicAndRodFigures) {
    const Spectrum s = flat(380, 1050, 1.0);
    // tables() has to find the data file for this test to pass. With the built-in fallback both
    // records would be equal and the EXPECT_NE checks would fail.
    const Record with_file = compute(tables(), s.nm, s.mw, Blocks::Radiometric);
    const Record built_in = radiometric(s);
    for (const char* key : {"lux", "ee", "ppfd", "ypfd", "be"}) {
        // These figures use tables that the file does not replace, so the arithmetic is identical
        // and exact equality holds.
        EXPECT_EQ(num(with_file, key), num(built_in, key)) << key;
    }
    for (const char* key : {"scotopic_lux", "edi", "eml"}) {
        EXPECT_NE(num(with_file, key), num(built_in, key)) << key;
    }
}

TEST(ComputeEdges, AllZeroSpectrum) {
    const Record r = radiometric(flat(380, 1050, 0.0));
    EXPECT_EQ(num(r, "lux"), 0.0);
    // All of these divide by a sum that is zero here, and the result is NaN rather than an
    // exception or infinity.
    for (const char* key : {"sp", "eml_ratio", "kppfv", "erb_ratio", "r_ratio", "g_ratio",
                            "b_ratio", "centroid_nm"}) {
        EXPECT_TRUE(std::isnan(num(r, key))) << key;
    }
    // With all samples equal, the first one counts as the peak.
    EXPECT_EQ(num(r, "peak_nm"), 380.0);
    // Every sample is at or above half of a zero peak: the run is the whole
    // 380..1000 nm slice.
    EXPECT_EQ(num(r, "half_width_nm"), 620.0);
    EXPECT_EQ(num(r, "center_nm"), 690.0);
}

TEST(ComputeEdges, NarrowLineAround500Nanometres) {
    Spectrum s = flat(380, 1050, 0.0);
    const double values[] = {1, 2, 3, 2, 1};
    for (int i = 0; i < 5; ++i) {
        set(s, 498 + i, values[i]);
    }
    // Half of the peak 3 is 1.5, so the samples of value 2 at 499 and 501 stay in the run and
    // those of value 1 do not. The width is last minus first wavelength, 501 - 499 = 2, not the
    // number of samples.
    const Record r = radiometric(s);
    EXPECT_EQ(num(r, "peak_nm"), 500.0);
    EXPECT_EQ(num(r, "half_width_nm"), 2.0);  // the run is 499..501
    EXPECT_EQ(num(r, "center_nm"), 500.0);
    EXPECT_DOUBLE_EQ(num(r, "centroid_nm"), 500.0);
}

TEST(ComputeEdges, RunStopsAtTheFirstSampleBelowHalf) {
    Spectrum s = flat(380, 1050, 0.0);
    set(s, 600, 4.0);
    set(s, 601, 3.0);
    set(s, 602, 1.0);  // below half: 603 does not join, however high
    set(s, 603, 4.0);
    const Record r = radiometric(s);
    EXPECT_EQ(num(r, "peak_nm"), 600.0);  // first of the two maxima
    // Half of the peak is 2, so the run is 600..601: width 1, centre 600.5.
    EXPECT_EQ(num(r, "half_width_nm"), 1.0);
    EXPECT_EQ(num(r, "center_nm"), 600.5);
}

TEST(ComputeEdges, LoneSampleHasNoHalfWidth) {
    Spectrum s = flat(380, 1050, 0.0);
    set(s, 612, 5.0);
    const Record r = radiometric(s);
    EXPECT_EQ(num(r, "peak_nm"), 612.0);
    // The run starts and ends on the same sample. That width is reported as NaN, not 0, while the
    // centre is still defined.
    EXPECT_TRUE(std::isnan(num(r, "half_width_nm")));
    EXPECT_EQ(num(r, "center_nm"), 612.0);
}

// Which sums a single sample at a wavelength reaches.
TEST(ComputeEdges, RangeMembershipAtTheBoundaries) {
    // For a lone sample at nm, the keys that must be above zero and those that must be exactly
    // zero.
    struct Case {
        double nm;
        std::vector<const char*> nonzero;
        std::vector<const char*> zero;
    };
    // Energy and photon ranges do not share their limits. 780 nm counts in efr and also in
    // ppfd_ir, but not in eir; 800 nm counts in eir but no longer in ppfd_ir. par runs to 749 nm
    // while ppfd stops after 699, so 749 is in the first and not in the second.
    const std::vector<Case> cases = {
        {780, {"efr", "ppfd_fr", "ppfd_ir", "ee", "lux"}, {"eir", "par", "ppfd"}},
        {781, {"eir", "ppfd_ir", "ee"}, {"efr", "ppfd_fr", "lux"}},
        {799, {"eir", "ppfd_ir"}, {"efr"}},
        {800, {"eir", "ee"}, {"ppfd_ir"}},
        {1000, {"ee"}, {"eir", "ppfd_ir", "efr", "lux"}},
        {749, {"par", "ypfd", "ppfd_fr"}, {"ppfd"}},
        {750, {"efr"}, {"par", "ypfd"}},
        {399, {"ppfd_uv"}, {"ppfd", "eb", "par"}},
        {400, {"ppfd_b", "eb", "par", "ypfd"}, {"ppfd_uv"}},
        {699, {"er", "ppfd_r"}, {"efr"}},
        {700, {"efr", "ppfd_fr"}, {"er", "ppfd_r"}},
    };
    for (const auto& c : cases) {
        Spectrum s = flat(380, 1050, 0.0);
        set(s, c.nm, 1.0);
        const Record r = radiometric(s);
        for (const char* key : c.nonzero) {
            EXPECT_GT(num(r, key), 0.0) << key << " at " << c.nm;
        }
        for (const char* key : c.zero) {
            EXPECT_EQ(num(r, key), 0.0) << key << " at " << c.nm;
        }
        // Holds for the case at 1000 nm too, so the peak search includes that wavelength.
        EXPECT_EQ(num(r, "peak_nm"), c.nm);
    }
}

TEST(ComputeEdges, EnergyAbove1000NanometresCountsNowhere) {
    Spectrum s = flat(380, 1050, 0.0);
    set(s, 1001, 1.0);
    set(s, 1050, 1.0);
    const Record r = radiometric(s);
    EXPECT_EQ(num(r, "ee"), 0.0);
    // The slice that is searched holds only zeros, so the peak falls back to its first sample.
    EXPECT_EQ(num(r, "peak_nm"), 380.0);
    EXPECT_TRUE(std::isnan(num(r, "centroid_nm")));
}

TEST(ComputeEdges, NegativeLuxStillDivides) {
    // Only an exact zero gives NaN; a negative divisor divides normally.
    Spectrum s = flat(380, 780, 0.0);
    set(s, 555, -1.0);
    set(s, 450, 2.0);
    const Record r = radiometric(s);
    // V is 1.0 at 555 nm and small at 450, so the negative sample outweighs the positive one.
    EXPECT_LT(num(r, "lux"), 0.0);
    EXPECT_FALSE(std::isnan(num(r, "sp")));
    EXPECT_FALSE(std::isnan(num(r, "kppfv")));
}

// Four ways to be malformed: 400 samples, 402 samples, 401 wavelengths with 400 values, and a
// regular 5-nm grid of 81 samples. Each must raise Error of kind Spectrum; an exception of another
// type escapes the catch and fails the test.
TEST(ComputeErrors, RejectsMalformedSpectra) {
    Spectrum four_hundred = flat(380, 780, 1.0);
    four_hundred.nm.erase(four_hundred.nm.begin() + 200);
    four_hundred.mw.erase(four_hundred.mw.begin() + 200);
    Spectrum four_hundred_two = flat(380, 780, 1.0);
    four_hundred_two.nm.insert(four_hundred_two.nm.begin() + 200, 580.5);
    four_hundred_two.mw.insert(four_hundred_two.mw.begin() + 200, 1.0);
    Spectrum unequal = flat(380, 780, 1.0);
    unequal.mw.pop_back();
    const Spectrum five_nm = [] {
        Spectrum s;
        for (int w = 380; w <= 780; w += 5) {
            s.nm.push_back(w);
            s.mw.push_back(1.0);
        }
        return s;
    }();
    const std::vector<const Spectrum*> malformed = {&four_hundred, &four_hundred_two, &unequal,
                                                    &five_nm};
    for (const Spectrum* s : malformed) {
        try {
            compute(s->nm, s->mw);
            ADD_FAILURE() << s->nm.size() << " samples accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), Error::Kind::Spectrum) << e.what();
        }
    }
}

TEST(ComputeHelpers, PhotonFluxOfOneSample) {
    // 1 W/m² at 500 nm: λ/(h·c·N_A) = 4.179674 µmol/m²/s.
    EXPECT_NEAR(_photons(500.0, 1.0), 4.179674, 5e-7);
    const std::vector<double> nm = {400.0, 800.0};
    const std::vector<double> e = {1.0, 1.0};
    const std::vector<double> q = _photons(nm, e);
    ASSERT_EQ(q.size(), 2u);
    // A photon's energy falls as its wavelength grows, so equal energy at 800 nm carries twice the
    // photons it does at 400.
    EXPECT_DOUBLE_EQ(q[1], 2.0 * q[0]);
}

TEST(ComputeHelpers, SelectionIsHalfOpen) {
    const std::vector<double> nm = {399.0, 400.0, 450.5, 499.999, 500.0};
    // The result holds indices, not wavelengths. 400.0 is taken, 500.0 is not, and 499.999 still
    // counts.
    EXPECT_EQ(_sel(nm, 400.0, 500.0), (std::vector<std::size_t>{1, 2, 3}));
}

}  // namespace
}  // namespace lightcalc
