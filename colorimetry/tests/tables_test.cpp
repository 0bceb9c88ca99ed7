// The embedded tables and the samples derived from them.
#include <gtest/gtest.h>

#include <cmath>

#include "colorimetry/colorimetry.hpp"
#include "colorimetry/self_check.hpp"

namespace colorimetry {
namespace {

// These tests go from the stored tables to what is derived from them: named series looked up by
// column, spectra cut to their filled cells, and sample sets interpolated to 1 nm. Several of them
// find a row as (wavelength - first) / step, so they depend on the first wavelengths and row
// counts pinned here.
TEST(Tables, ShapesAndSeries) {
    struct Case {
        TableId id;
        std::size_t rows;
        std::size_t series;
        double first_nm;
    };
    // The counts fix the last wavelength too: 97 illuminant rows from 300 nm at 5 nm end at 300 +
    // 96 * 5 = 780 nm.
    for (const Case c :
         {Case{TableId::cmf_1931_2deg, 471, 3, 360}, Case{TableId::cmf_1964_10deg, 471, 3, 360},
          Case{TableId::daylight_components, 107, 3, 300}, Case{TableId::illuminants, 97, 14, 300},
          Case{TableId::tcs, 95, 14, 360}, Case{TableId::cqs_vs, 91, 15, 380},
          Case{TableId::ces_1nm, 401, 99, 380}, Case{TableId::ces_5nm, 81, 99, 380}}) {
        SCOPED_TRACE(static_cast<int>(c.id));
        const SpectralTable& t = table(c.id);
        EXPECT_EQ(t.wavelengths_nm.size(), c.rows);
        EXPECT_EQ(t.names.size(), c.series);
        EXPECT_EQ(t.wavelengths_nm.front(), c.first_nm);
        for (const auto& column : t.columns) {
            EXPECT_EQ(column.size(), c.rows);
        }
    }
    EXPECT_EQ(table(TableId::ces_1nm).names.back(), "CES99");
    // An unknown name gives an empty column, not an exception, so a caller must test for that
    // before indexing.
    EXPECT_TRUE(table(TableId::tcs).column("TCS15").empty());
}

TEST(Tables, KnownEntries) {
    // V(555 nm) = 1 (CIE 015:2018); S0(560) = 100 (daylight components are
    // normalised there); A and D65 are 100 at 560 nm.
    EXPECT_EQ(cmf(Observer::cie1931_2deg).y[cmf(Observer::cie1931_2deg).index(555)], 1.0);
    const auto& daylight = table(TableId::daylight_components);
    // (560 - 300) / 5 = 52 is the row of 560 nm in a 5-nm table that starts at 300 nm.
    EXPECT_EQ(daylight.column("S0")[(560 - 300) / 5], 100.0);
    const auto& ill = table(TableId::illuminants);
    EXPECT_NEAR(ill.column("A")[(560 - 300) / 5], 100.0, 1e-9);
    EXPECT_NEAR(ill.column("D65")[(560 - 300) / 5], 100.0, 1e-9);
}

TEST(Tables, FluorescentSeriesSkipTheirBlankCells) {
    const auto f1 = table(TableId::illuminants).distribution("F1").value();
    EXPECT_EQ(f1.first_nm(), 380.0);
    EXPECT_EQ(f1.last_nm(), 780.0);
    // Of the 97 rows, the 16 from 300 to 375 nm are blank for F1, which leaves 81.
    EXPECT_EQ(f1.size(), 81u);
    EXPECT_FALSE(table(TableId::illuminants).distribution("F13").ok());
}

TEST(Tables, CesAtFiveNanometresMatchTheOneNanometreTable) {
    const auto& one = table(TableId::ces_1nm);
    const auto& five = table(TableId::ces_5nm);
    for (std::size_t s = 0; s < 99; ++s) {
        for (std::size_t i = 0; i < five.wavelengths_nm.size(); ++i) {
            // Row i at 5 nm is row 5 * i at 1 nm: the last, 80, meets row 400, both at 780 nm.
            // Exact equality means the coarse table holds picked values, not averages.
            ASSERT_EQ(five.columns[s][i], one.columns[s][5 * i]) << five.names[s];
        }
    }
}

TEST(SampleSets, SpragueKeepsTheTabulatedPointsAndRepeatsTheFirstBelowIt) {
    struct Case {
        const SampleSet& set;
        TableId id;
        std::size_t count;
    };
    for (const Case& c :
         {Case{tcs_360_780(), TableId::tcs, 14}, Case{cqs_vs_360_780(), TableId::cqs_vs, 15}}) {
        const SpectralTable& t = table(c.id);
        ASSERT_EQ(c.set.reflectance.size(), c.count);
        EXPECT_EQ(c.set.grid, kGrid360To780);
        for (std::size_t s = 0; s < c.count; ++s) {
            const auto& r = c.set.reflectance[s];
            ASSERT_EQ(r.size(), 421u);
            for (std::size_t i = 0; i < t.wavelengths_nm.size(); ++i) {
                const double nm = t.wavelengths_nm[i];
                // The set ends at 780 nm with index 420, so a table row beyond that, such as 785
                // nm, would read past its end.
                if (nm > 780) {
                    break;
                }
                EXPECT_NEAR(r[static_cast<std::size_t>(nm - 360)], t.columns[s][i], 1e-12);
            }
            const double first = t.columns[s][0];
            // The CQS table starts at 380 nm, so indices 0 to 19 must repeat its first value
            // exactly. The TCS table starts at 360 nm, and the loop does nothing.
            for (int nm = 360; nm < t.wavelengths_nm.front(); ++nm) {
                EXPECT_EQ(r[static_cast<std::size_t>(nm - 360)], first);
            }
        }
    }
}

TEST(SelfCheck, Passes) {
    EXPECT_NO_THROW(self_check());
}

}  // namespace
}  // namespace colorimetry
