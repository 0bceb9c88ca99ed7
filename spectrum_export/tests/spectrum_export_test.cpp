/*
 * These tests pin the text of the CSV and TM-27 XML exports and the way export files are named.
 * The text tests pass short lists to the writers and compare the result with stored golden files
 * or with literal strings. The file tests work on disk inside a ScratchDir each test makes for
 * itself, so no test depends on what another left behind.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tavrelo/spectrum_export/spectrum_export.hpp"
#include "tavrelo/testing/scratch_dir.hpp"

namespace {

namespace se = tavrelo::spectrum_export;
using tavrelo::testing::ScratchDir;
using tavrelo::testing::slurp;

const std::filesystem::path kGolden = SPECTRUM_EXPORT_GOLDEN_DIR;

// Whole numbers, a value small enough for exponent form, a half step and a
// value whose shortest text needs all 17 digits: the forms the measurement
// file's writer produces.
const std::vector<double> kNm = {380.0, 380.5, 381.25, 1050.0};
// Paired by index with kNm; a change to either list has to be matched in small.csv and small.xml.
const std::vector<double> kValues = {0.0, 1e-5, 12.5, 10.0 / 3.0};

TEST(SpectrumCsv, WritesTheStoredNumbersWithADotOneLinePerPoint) {
    EXPECT_EQ(se::csv_text(kNm, kValues), slurp(kGolden / "small.csv"));
}

// Four wavelengths against one value give one row, and two empty lists still give the header line.
TEST(SpectrumCsv, WritesOnlyTheCommonLengthOfUnequalLists) {
    const std::vector<double> one = {400.0};
    EXPECT_EQ(se::csv_text(kNm, one), "nm,value\n380.0,400.0\n");
    EXPECT_EQ(se::csv_text({}, {}), "nm,value\n");
}

TEST(SpectrumTm27, WritesTheHeaderAndEveryPoint) {
    const se::Tm27Header header{"lightcalc (TAVRELO Vadozu) 0.5.0", "spec-20261216-133005",
                                "2026-12-16T13:30:05", "HPCS-330P · Стенд <1> & Co",
                                "2026-12-17T09:15:00"};
    EXPECT_EQ(se::tm27_text(header, kNm, kValues), slurp(kGolden / "small.xml"));
}

// The control byte 0x01 is dropped outright, while 0xFF, which is not valid UTF-8, becomes U+FFFD
// (bytes EF BF BD).
TEST(SpectrumTm27, KeepsTheRequiredElementsWhenLittleIsKnownAndDropsWhatXmlCannotCarry) {
    const se::Tm27Header header{"x\x01y", "", "", "bad \xff name", "2026-12-17T09:15:00"};
    const std::string text = se::tm27_text(header, {}, {});
    EXPECT_NE(text.find("<DocumentCreationDate>2026-12-17T09:15:00</DocumentCreationDate>"),
              std::string::npos);
    EXPECT_NE(text.find("<Description>Spectrum</Description>"), std::string::npos);
    EXPECT_NE(text.find("<DocumentCreator>xy</DocumentCreator>"), std::string::npos);
    EXPECT_NE(text.find("<MeasurementEquipment>bad \xEF\xBF\xBD name</MeasurementEquipment>"),
              std::string::npos);
    // The bare names are searched for, without angle brackets, so an empty or self-closed element
    // would fail too.
    for (const char* unknown : {"Manufacturer", "CatalogNumber", "UniqueIdentifier"})
        EXPECT_EQ(text.find(unknown), std::string::npos) << unknown;
    EXPECT_EQ(text.find("ReportDate"), std::string::npos);
    EXPECT_EQ(text.find("SpectralData"), std::string::npos);
}

// Numbering is separate for each extension: the second csv becomes "-2", yet the first xml keeps
// the plain name.
TEST(SpectrumExportFile, NumbersLaterExportsOfTheSameNameAndNeverReplacesOne) {
    const ScratchDir home;
    const auto folder = home.path() / "exports";  // made on the first export
    const auto first = se::save_export(folder, "spec-20261216-133005", "csv", "one");
    const auto second = se::save_export(folder, "spec-20261216-133005", "csv", "two");
    const auto other = se::save_export(folder, "spec-20261216-133005", "xml", "three");
    EXPECT_EQ(first.filename(), "spec-20261216-133005.csv");
    EXPECT_EQ(second.filename(), "spec-20261216-133005-2.csv");
    EXPECT_EQ(other.filename(), "spec-20261216-133005.xml");
    EXPECT_EQ(slurp(first), "one");
    EXPECT_EQ(slurp(second), "two");
    // Exactly three names also shows that no temporary file stays behind in the folder.
    EXPECT_EQ(tavrelo::testing::names_in(folder).size(), 3u);
    // Only the directory and the extension go; the "-2" belongs to the stem.
    EXPECT_EQ(se::stem_of("/x/measurements/spec-20261216-133005-2.json"), "spec-20261216-133005-2");
}

TEST(SpectrumExportFile, SaysWhyWhenTheFolderCannotBeMade) {
    const ScratchDir home;
    // A plain file takes the folder's path, so creating the directory has to fail.
    home.write("exports", "a file where the folder should be");
    try {
        se::save_export(home.path() / "exports", "spec", "csv", "x");
        FAIL() << "a file in the folder's place was written through";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("exports"), std::string::npos) << e.what();
    }
}

}  // namespace
