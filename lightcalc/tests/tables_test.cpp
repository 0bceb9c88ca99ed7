/*
 * Tests the expansion of 5-nm nodes to 1-nm tables and the reading of the melanopic and rod CSV
 * file. The file tests write small CSV texts to a scratch directory and check whether the rows are
 * used, interpolated or replaced by the fallback tables. The last test goes through the shared
 * tables() and needs the real data file to be found.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lightcalc/error.hpp"
#include "lightcalc/node_tables.hpp"
#include "lightcalc/s026.hpp"
#include "lightcalc/self_check.hpp"
#include "lightcalc/tables.hpp"
#include "tavrelo/testing/scratch_dir.hpp"

namespace lightcalc {
namespace {

// Index of a wavelength in a 1-nm table. Below 380 the cast would wrap to a huge index.
std::size_t at(int nm) {
    return static_cast<std::size_t>(nm - 380);
}

TEST(Interp5, NodesExactAndLinearBetween) {
    const Table vl = _interp5(V_Y5);
    // Nodes are copied, so they compare exactly. Values in between go through arithmetic and are
    // compared with DOUBLE_EQ.
    EXPECT_EQ(vl[at(380)], 0.000039);
    EXPECT_EQ(vl[at(555)], 1.0);
    EXPECT_EQ(vl[at(780)], 0.00001);
    // 556 nm: one fifth of the way from 1.0 (555) to 0.995 (560).
    EXPECT_DOUBLE_EQ(vl[at(556)], 1.0 + (0.995 - 1.0) * 1.0 / 5.0);
    EXPECT_DOUBLE_EQ(vl[at(559)], 1.0 + (0.995 - 1.0) * 4.0 / 5.0);
}

TEST(Interp5, RejectsATableWithoutEightyOneNodes) {
    const std::vector<double> short_table(80, 1.0);
    const std::vector<double> long_table(82, 1.0);
    // One node too few and one too many, so that a check for a minimum length alone would not
    // pass.
    for (const auto* nodes : {&short_table, &long_table}) {
        try {
            _interp5(*nodes);
            ADD_FAILURE() << nodes->size() << " nodes accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), Error::Kind::NodeTable);
            // The whole message is compared, so any change of its wording must be made here as
            // well.
            EXPECT_EQ(std::string(e.what()),
                      "таблица должна иметь 81 узлов, есть " + std::to_string(nodes->size()));
        }
    }
}

TEST(Interp5, BuiltInTablesHaveEightyOneNodes) {
    // Loading builds all five; a table edited to the wrong length fails here.
    EXPECT_NO_THROW(build_tables({}));
}

// The fallbacks are built from the same node tables that build_tables hands to the reader. A test
// can therefore tell file data from fallback by comparing whole tables.
class S026File : public ::testing::Test {
  protected:
    tavrelo::testing::ScratchDir dir{"lightcalc"};
    Table mel_fallback = _interp5(MEL_Y5);
    Table rod_fallback = _interp5(VP_Y5);

    S026Tables load(const std::string& csv) {
        return load_s026_file(dir.write("cies026.csv", csv), mel_fallback, rod_fallback);
    }
};

TEST_F(S026File, ShippedFileIsUsedAsItStands) {
    const S026Tables t =
        load_s026_file(std::filesystem::path(LIGHTCALC_SOURCE_DATA_DIR) / "cies026.csv",
                       mel_fallback, rod_fallback);
    ASSERT_EQ(t.source, S026Source::DataFile);
    // First and last rows of the CIE S 026 table (mel, rod).
    EXPECT_EQ(t.mel[at(380)], 9.18165e-04);
    EXPECT_EQ(t.rod[at(380)], 5.89e-04);
    // Shows that the file's values differ from the built-in ones, so a silent fallback could not
    // pass here.
    EXPECT_NE(t.mel, mel_fallback);
}

TEST_F(S026File, SparseRowsAreInterpolatedAndEndsHeld) {
    // Extra columns and their order do not matter; rows outside 380..780 are
    // dropped, so 790 nm does not pull the upper end.
    const S026Tables t = load(
        "sc,rod,Wavelength,mel\n"
        ",0.2,400,1.0\n"
        ",0.4,500,3.0\n"
        ",9.0,790,9.0\n");
    ASSERT_EQ(t.source, S026Source::DataFile);
    EXPECT_EQ(t.mel[at(380)], 1.0);  // held below the first row
    EXPECT_EQ(t.mel[at(400)], 1.0);
    // 450 is midway between 1.0 at 400 and 3.0 at 500. For rod at 475 it is 0.2 + 0.75 * 0.2 =
    // 0.35.
    EXPECT_DOUBLE_EQ(t.mel[at(450)], 2.0);
    EXPECT_DOUBLE_EQ(t.rod[at(475)], 0.35);
    EXPECT_EQ(t.mel[at(780)], 3.0);  // held above the last row
}

TEST_F(S026File, FallsBackWithoutUsableRows) {
    // Wavelengths must be written as whole numbers, so 380.0 is not accepted. A row needs both
    // values: 381 with only mel filled in is dropped.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"decimal wavelengths", "Wavelength,mel,rod\n380.0,0.5,0.5\n381.0,0.5,0.5\n"},
        {"no rod column", "Wavelength,mel\n380,0.5\n"},
        {"only rows outside 380..780", "Wavelength,mel,rod\n379,0.5,0.5\n781,0.5,0.5\n"},
        {"blank values", "Wavelength,mel,rod\n380,,\n381,0.5,\n"},
        {"header only", "Wavelength,mel,rod\n"},
        {"empty file", ""},
    };
    for (const auto& [what, csv] : cases) {
        const S026Tables t = load(csv);
        EXPECT_EQ(t.source, S026Source::BuiltIn) << what;
        // The two tables fall back together. Without a rod column the valid mel value is not used
        // either.
        EXPECT_EQ(t.mel, mel_fallback) << what;
        EXPECT_EQ(t.rod, rod_fallback) << what;
    }
}

TEST_F(S026File, SkipsBadRowsButKeepsGoodOnes) {
    // Only the 500 nm row survives: one wavelength is decimal and one value is not a number. A
    // single good row is enough, and its values are held over the whole range. The CRLF line ends
    // must not spoil the last column.
    const S026Tables t = load("Wavelength,mel,rod\r\n400.0,7,7\r\n500,2,4\r\n550,x,1\r\n");
    ASSERT_EQ(t.source, S026Source::DataFile);
    EXPECT_EQ(t.mel[at(380)], 2.0);
    EXPECT_EQ(t.rod[at(780)], 4.0);
}

TEST_F(S026File, MissingFileFallsBack) {
    // An unreadable path is not an error here; the caller learns of it from source alone.
    const S026Tables t = load_s026_file(dir.path() / "absent.csv", mel_fallback, rod_fallback);
    EXPECT_EQ(t.source, S026Source::BuiltIn);
    EXPECT_EQ(t.mel, mel_fallback);
}

TEST(LibraryTables, BuildTreeProgramFindsTheDataFile) {
    const Tables& t = tables();
    EXPECT_EQ(t.s026_source, S026Source::DataFile) << describe_s026_source(t);
    // The first table of the pair is the melanopic one, and a separate load must give what the
    // shared tables hold.
    EXPECT_EQ(_load_s026().first, t.MEL_S026);
    EXPECT_NE(describe_s026_source(t).find("cies026.csv"), std::string::npos);
    EXPECT_NO_THROW(self_check());
}

}  // namespace
}  // namespace lightcalc
