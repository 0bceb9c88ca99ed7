/*
 * Runs the command in-process on files written to a scratch directory and checks its exit code and
 * both streams, then tests the parsing and preparation of spectra directly. Two builders supply
 * flat spectra in the console and agent JSON forms; tests damage or alter copies of them to reach
 * one case at a time. Since the flat spectra have values of 1, the expected sums can be worked out
 * by hand.
 */
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lightcalc/cli.hpp"
#include "tavrelo/command_line.hpp"
#include "lightcalc/error.hpp"
#include "spectrum_io/spectrum_file.hpp"
#include "tavrelo/json_read.hpp"
#include "tavrelo/json_text.hpp"
#include "tavrelo/testing/scratch_dir.hpp"

namespace lightcalc {
namespace {

using spectrum_io::PreparedSpectrum;
using spectrum_io::SpectrumFile;
using spectrum_io::SpectrumFormat;
using spectrum_io::parse_spectrum_text;
using spectrum_io::prepare_for_compute;
using spectrum_io::read_spectrum_file;

using tavrelo::json::Json;

struct Outcome {
    int code;
    std::string out;
    std::string err;
};

// Uses string streams in place of the process streams, so a test can tell what went to `out` from
// what went to `err`.
Outcome run(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    const int code = run_command(args, out, err);
    return {code, out.str(), err.str()};
}

// Looking for the first newline at the last position proves that there is no other. The lenient
// parser is needed because a record may contain NaN, which strict JSON cannot express.
Json record_of(const Outcome& o) {
    EXPECT_EQ(o.code, kExitOk) << o.err;
    EXPECT_EQ(o.out.find('\n'), o.out.size() - 1) << "one line";
    return tavrelo::json::parse_lenient(o.out);
}

// The device grid of an HPCS-330Pro: 671 points from 380 to 1000 nm, each
// wavelength rounded to 3 decimals, every value 1 mW/m²/nm.
Json console_measurement() {
    Json nm = Json::array();
    Json values = Json::array();
    for (int i = 0; i < 671; ++i) {
        // The step is 620/670, about 0.925 nm: point 1 is 380.925 and point 670 is exactly 1000.
        // Most points are therefore not whole nanometres, which forces resampling.
        nm.push_back(std::round((380.0 + i * 620.0 / 670.0) * 1000.0) / 1000.0);
        values.push_back(1.0);
    }
    // Besides usable numbers this holds a NaN and a list, two entries that a comparison has to
    // leave out.
    Json metrics = {
        {"lux", 70.0}, {"tlci", std::nan("")}, {"cct", 5000.0}, {"verified_keys", {"lux", "cct"}}};
    return {{"device", "HPCS330Pro"},
            {"metrics", metrics},
            {"spectrum_nm", nm},
            {"spectrum_mw_m2_nm", values}};
}

// Whole nanometres 380..780, every value 1.
Json agent_measurement() {
    Json nm = Json::array();
    Json values = Json::array();
    for (int w = 380; w <= 780; ++w) {
        nm.push_back(static_cast<double>(w));
        values.push_back(1.0);
    }
    // Names no device, and its `ra` is null; the TM-27 and cross-check tests depend on these gaps.
    return {{"measured_at", "2026-12-15T12:00:00"},
            {"metrics", {{"peak_nm", 380.0}, {"cct", 5455}, {"ra", nullptr}}},
            {"wavelength_nm", nm},
            {"values", values}};
}

// GoogleTest builds a new fixture object for each test, so each one gets its own `dir` member.
class Command : public ::testing::Test {
  protected:
    tavrelo::testing::ScratchDir dir{"lightcalc"};
};

TEST_F(Command, ConsoleMeasurementIsResampledToWholeNanometres) {
    const auto file =
        dir.write("measurement.json", tavrelo::json::dump_indented(console_measurement()));
    const Json r = record_of(run({file.string()}));
    // A flat 1 mW/m²/nm gives 683 lm/W times the sum of the eye's sensitivity curve, about
    // 106.857, times 0.001: 72.983 lux.
    EXPECT_NEAR(r["lux"].get<double>(), 72.983, 5e-4);
    EXPECT_NEAR(r["ee"].get<double>(), 0.0621, 1e-12);  // 380..1000 nm: 621 samples
    EXPECT_FALSE(r.contains("cross_check"));
}

TEST_F(Command, CrossCheckComparesTheFileMetrics) {
    const auto file =
        dir.write("measurement.json", tavrelo::json::dump_indented(console_measurement()));
    const Json r = record_of(run({"--cross-check", file.string()}));
    ASSERT_TRUE(r.contains("cross_check"));
    const Json& cc = r["cross_check"];
    // The device side must be the 70 from the file, not the roughly 72.983 that the calculation
    // gives.
    EXPECT_EQ(cc["lux"]["device"].get<double>(), 70.0);
    EXPECT_FALSE(cc.contains("tlci"));           // NaN on the device side
    EXPECT_FALSE(cc.contains("verified_keys"));  // not a number
    EXPECT_EQ(r.back(), cc);                     // appended after the record
}

TEST_F(Command, AgentMeasurementOnWholeNanometres) {
    const auto file = dir.write("spec.json", tavrelo::json::dump_one_line(agent_measurement()));
    // The option comes after the file here and before it in the previous test; both orders must
    // work.
    const Json r = record_of(run({file.string(), "--cross-check"}));
    // Same lux as for the range up to 1000 nm, since the eye's sensitivity is negligible above 780
    // nm. Only `ee` shrinks, to 401 samples times 0.001.
    EXPECT_NEAR(r["lux"].get<double>(), 72.983, 5e-4);
    EXPECT_NEAR(r["ee"].get<double>(), 0.0401, 1e-12);  // nothing beyond 780 nm
    ASSERT_TRUE(r.contains("cross_check"));
    EXPECT_TRUE(r["cross_check"].contains("peak_nm"));
    EXPECT_FALSE(r["cross_check"].contains("ra"));  // null in the summary
}

TEST_F(Command, CsvWithRepeatedWholeWavelengths) {
    // As the console writes "spectrum.csv": wavelengths with no decimals, so
    // neighbouring device samples can share one; the later one is kept.
    std::string csv = "wavelength_nm,intensity_mW_m2_nm\r\n";
    for (int w = 380; w <= 1000; ++w) {
        // The first 555 nm row carries 9 and the next one 1. Were the 9 kept, lux would rise by
        // about 8 × 0.683 = 5.46, far outside the tolerance.
        csv += std::to_string(w) + "," + (w == 555 ? "9" : "1") + "\r\n";
        if (w == 555) {
            csv += "555,1\r\n";
        }
    }
    const auto file = dir.write("spectrum.csv", csv);
    const Json r = record_of(run({file.string()}));
    EXPECT_NEAR(r["lux"].get<double>(), 72.983, 5e-4);
}

TEST_F(Command, CsvOnFiveNanometresIsInterpolated) {
    std::string csv = "nm,value\n";
    for (int w = 380; w <= 780; w += 5) {
        // Values lie on the straight line w − 380, so linear interpolation must return w − 380 at
        // every whole nanometre.
        csv += std::to_string(w) + "," + std::to_string(w - 380) + "\n";
    }
    const auto file = dir.write("coarse.csv", csv);
    const SpectrumFile read = read_spectrum_file(file);
    const PreparedSpectrum p = prepare_for_compute(read.nm, read.values);
    EXPECT_TRUE(p.resampled);
    // 380..780 inclusive: the grid ends where the samples end and is not extended to 1000 nm.
    ASSERT_EQ(p.nm.size(), 401u);
    EXPECT_EQ(p.nm[3], 383.0);
    EXPECT_DOUBLE_EQ(p.values[3], 3.0);  // linear between 380 (0) and 385 (5)
    EXPECT_EQ(p.nm.back(), 780.0);
    EXPECT_EQ(run({file.string()}).code, kExitOk);
}

TEST_F(Command, NanInTheSpectrumPassesThrough) {
    Json m = agent_measurement();
    // Index 10 is 390 nm, inside the range that lux sums over, so one NaN sample makes the whole
    // sum NaN. It counts as a value, whereas null in the same place is an error.
    m["values"][10] = std::nan("");
    const auto file = dir.write("spec.json", tavrelo::json::dump_one_line(m));
    const Json r = record_of(run({file.string()}));
    EXPECT_TRUE(std::isnan(r["lux"].get<double>()));
}

TEST_F(Command, ErrorsAreOneLineWithExitCodeTwo) {
    // Each copy breaks one rule: `unequal` has 400 values for 401 wavelengths, `narrow` keeps
    // equal lists but starts at 381 nm, and `null_value` has a null among its numbers.
    Json unequal = agent_measurement();
    unequal["values"].erase(0);
    Json narrow = agent_measurement();
    narrow["wavelength_nm"].erase(0);
    narrow["values"].erase(0);
    Json null_value = agent_measurement();
    null_value["values"][3] = nullptr;
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* message;
    };
    // The files are written while this list is built, so they exist before the loop runs. Four
    // different kinds of unreadable text share one message, while a CSV with only a header parses
    // and fails later, on its range.
    const std::vector<Case> cases = {
        {"missing file", {(dir.path() / "absent.json").string()}, "файл не найден"},
        {"plain text",
         {dir.write("a.txt", "hello world\nno spectrum here\n").string()},
         "не JSON и не CSV"},
        {"broken JSON",
         {dir.write("b.json", "{\"wavelength_nm\": [380, \n").string()},
         "не JSON и не CSV"},
        {"JSON without a spectrum",
         {dir.write("c.json", "{\"lux\": 1}").string()},
         "не JSON и не CSV"},
        {"CSV with a bad row",
         {dir.write("d.csv", "nm,v\n380,1\n381;2\n").string()},
         "не JSON и не CSV"},
        {"unequal lists",
         {dir.write("e.json", tavrelo::json::dump_one_line(unequal)).string()},
         "списки разной длины"},
        {"null value",
         {dir.write("f.json", tavrelo::json::dump_one_line(null_value)).string()},
         "не число"},
        {"no 380 nm",
         {dir.write("g.json", tavrelo::json::dump_one_line(narrow)).string()},
         "380–780"},
        {"header only", {dir.write("h.csv", "nm,v\n").string()}, "380–780"},
        {"a directory", {dir.path().string()}, "не читается"},
        {"no arguments", {}, "использование"},
        {"two files", {"a.json", "b.json"}, "использование"},
    };
    for (const auto& c : cases) {
        const Outcome o = run(c.args);
        EXPECT_EQ(o.code, kExitError) << c.what;
        EXPECT_TRUE(o.out.empty()) << c.what;
        // rfind with position 0 can match only at the start, which makes it a prefix test.
        EXPECT_EQ(o.err.rfind("lightcalc: ", 0), 0u) << c.what << ": " << o.err;
        EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << c.what << ": one line";
        EXPECT_NE(o.err.find(c.message), std::string::npos) << c.what << ": " << o.err;
    }
}

TEST_F(Command, HelpVersionAndUnknownOptionsInTheUsualForm) {
    // No a.json is created, so success also shows that help does not open the file.
    const Outcome help = run({"a.json", "--help"});
    EXPECT_EQ(help.code, kExitOk);
    EXPECT_EQ(help.out.rfind("использование: lightcalc FILE", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos);

    const Outcome version = run({"-V"});
    EXPECT_EQ(version.code, kExitOk);
    // Only the first line is compared; whatever version_text prints after it is left free.
    EXPECT_EQ(version.out.substr(0, version.out.find('\n')),
              "lightcalc (TAVRELO Vadozu) " + std::string(tavrelo::cli::project_version()));

    for (const char* option : {"--fast", "-q"}) {
        const Outcome o = run({"a.json", option});
        EXPECT_EQ(o.code, kExitError) << option;
        EXPECT_TRUE(o.out.empty()) << option;
        // This message has two lines and already includes the program name, since it does not pass
        // through the exception handler that prefixes and flattens other errors.
        EXPECT_EQ(o.err, "lightcalc: неизвестный параметр «" + std::string(option) +
                             "»\nСправка: lightcalc --help\n");
    }
}

TEST_F(Command, QuickSummaryOfTheSamplesAsTheyAre) {
    // 400..700 nm at 5 nm: too short for the full record, fine for the
    // summary, which takes the samples unresampled.
    std::string csv = "nm,v\n";
    for (int w = 400; w <= 700; w += 5) {
        csv += std::to_string(w) + "," + (w == 450 || w == 455 ? "3" : "1") + "\n";
    }
    const auto file = dir.write("short.csv", csv);
    // The same file must fail without --quick, which proves that the summary skips the preparation
    // step.
    EXPECT_EQ(run({file.string()}).code, kExitError);
    const Outcome o = run({"--quick", file.string()});
    const Json summary = record_of(o);
    ASSERT_EQ(summary.size(), 3u);
    // Alphabetical order would put `cct` first, so this also checks that keys keep their order of
    // insertion.
    EXPECT_EQ(summary.begin().key(), "peak_nm");
    EXPECT_EQ(summary["peak_nm"].get<double>(), 450.0);  // first of two maxima
    EXPECT_TRUE(summary.contains("cct"));
    EXPECT_TRUE(summary.contains("ra"));
}

TEST_F(Command, CsvAndTm27PrintTheSamplesAsTheyAreInTheFile) {
    Json agent = agent_measurement();
    // The sum is 0.30000000000000004, not 0.3. It must survive being written to the JSON file,
    // read back and printed again.
    agent["values"][1] = 0.1 + 0.2;  // needs all 17 digits to read back
    const auto agent_file =
        dir.write("spec-20261215-120000.json", tavrelo::json::dump_one_line(agent));

    const Outcome csv = run({agent_file.string(), "--csv"});
    ASSERT_EQ(csv.code, kExitOk) << csv.err;
    EXPECT_EQ(csv.out.rfind("nm,value\n380.0,1.0\n381.0,0.30000000000000004\n382.0,1.0\n", 0), 0u)
        << csv.out.substr(0, 80);
    // One header line plus 401 samples, each ended by a newline, the last one included.
    EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 1 + 401);

    const Outcome tm27 = run({"--tm27", agent_file.string()});
    ASSERT_EQ(tm27.code, kExitOk) << tm27.err;
    for (const char* part :
         {"<DocumentCreator>lightcalc (TAVRELO Vadozu) ",
          "<UniqueIdentifier>spec-20261215-120000</UniqueIdentifier>",
          "<Description>Spectrum measured 2026-12-15T12:00:00</Description>",
          "<ReportDate>2026-12-15T12:00:00</ReportDate>",
          "<SpectralData wavelength=\"381.0\">0.30000000000000004</SpectralData>"}) {
        EXPECT_NE(tm27.out.find(part), std::string::npos) << part;
    }
    // The agent file names no device, and the element is left out rather than written empty.
    EXPECT_EQ(tm27.out.find("MeasurementEquipment"), std::string::npos);

    // The console record names its device; its 671 points stay unresampled.
    const auto console_file =
        dir.write("measurement.json", tavrelo::json::dump_indented(console_measurement()));
    const Outcome console = run({console_file.string(), "--tm27"});
    EXPECT_NE(console.out.find("<MeasurementEquipment>HPCS330Pro</MeasurementEquipment>"),
              std::string::npos);
    std::size_t points = 0;
    // Each search starts one character past the previous match; without the increment it would
    // find the same element forever.
    for (std::size_t at = 0; (at = console.out.find("<SpectralData ", at)) != std::string::npos;
         ++at) {
        ++points;
    }
    EXPECT_EQ(points, 671u);

    // Two forms are refused during parsing, so not even the first one is printed.
    const Outcome both = run({agent_file.string(), "--csv", "--tm27"});
    EXPECT_EQ(both.code, kExitError);
    EXPECT_TRUE(both.out.empty());
}

TEST(SpectrumText, FormsAreRecognised) {
    EXPECT_EQ(parse_spectrum_text(tavrelo::json::dump_indented(console_measurement())).format,
              SpectrumFormat::ConsoleJson);
    EXPECT_EQ(parse_spectrum_text(tavrelo::json::dump_one_line(agent_measurement())).format,
              SpectrumFormat::AgentJson);
    // Packs several tolerated details into one text: a UTF-8 byte order mark, a space after the
    // comma, `nan` as a value and a blank line at the end.
    const SpectrumFile csv = parse_spectrum_text("\xEF\xBB\xBFnm,v\n380, 1.5\n381,nan\n\n");
    EXPECT_EQ(csv.format, SpectrumFormat::Csv);
    EXPECT_EQ(csv.nm, (std::vector<double>{380.0, 381.0}));
    EXPECT_EQ(csv.values[0], 1.5);
    EXPECT_TRUE(std::isnan(csv.values[1]));
    EXPECT_FALSE(csv.metrics);
}

TEST(SpectrumText, PreparationSortsAndRejects) {
    // Descending input is put in order before use.
    std::vector<double> nm;
    std::vector<double> values;
    for (int w = 1000; w >= 380; --w) {
        nm.push_back(w);
        // Each value equals its wavelength, so the checks below would notice if sorting moved
        // wavelengths without their values.
        values.push_back(w);
    }
    const PreparedSpectrum p = prepare_for_compute(nm, values);
    // Reordering alone does not count as resampling, because the wavelengths are already whole and
    // one apart.
    EXPECT_FALSE(p.resampled);
    EXPECT_EQ(p.nm.front(), 380.0);
    EXPECT_EQ(p.values.front(), 380.0);

    // A NaN is allowed among the values but not among the wavelengths, where it has no place in
    // the order.
    nm.push_back(std::nan(""));
    values.push_back(1.0);
    EXPECT_THROW(prepare_for_compute(nm, values), Error);
    // Both ends of the range are present, but two wavelengths have only one value.
    EXPECT_THROW(prepare_for_compute({380.0, 780.0}, {1.0}), Error);
    try {
        // Half a nanometre short at the lower end is enough for rejection. The error kind is
        // checked so that a failure for another reason does not pass.
        prepare_for_compute({380.5, 1000.0}, {1.0, 1.0});
        ADD_FAILURE() << "a spectrum starting above 380 nm was accepted";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), Error::Kind::NoVisibleRange);
    }
}

}  // namespace
}  // namespace lightcalc
