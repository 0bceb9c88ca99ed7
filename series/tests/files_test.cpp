// The files of a series as a lab's script reads them: series.json's fixed
// keys with null for what does not apply, series.csv one row a step, the
// step spectra as measurement files, a folder never reused, and a report
// that a PDF reader nobody on the team wrote can read.
#include "series/files.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "series/luminaire.hpp"
#include "series/report.hpp"
#include "tavrelo/json_read.hpp"
#include "tavrelo/testing/scratch_dir.hpp"

namespace series {
namespace {

using tavrelo::testing::ScratchDir;

// Builds by hand what a finished sweep leaves behind, without the run loop: one dark step and one
// at full level, with a single scan each. Both the JSON test and the PDF test read it, and the
// folder test alters its copy to look like a series still running.
SeriesResult two_steps() {
    SeriesResult r;
    r.plan.kind = Kind::Sweep;
    r.plan.name = "Тёплый канал";
    r.plan.artnet = {"127.0.0.1", 6454, 1};
    r.plan.channels = {{1, ChannelMode::Bit8}};
    r.plan.levels = {0.0, 1.0};
    r.device_model = "HPCS330Pro";
    r.started_at = std::chrono::system_clock::now();
    r.ended_at = r.started_at + std::chrono::seconds(9);
    r.status = Status::Done;
    const std::vector<double> nm = device_grid();
    LuminaireModel model;
    for (int i = 0; i < 2; ++i) {
        StepResult step;
        step.index = i;
        // The loop index doubles as the level: step 0 is at 0.0 and step 1 at 1.0, in line with
        // `plan.levels` and with the warm level given to the model below.
        step.levels = {static_cast<double>(i)};
        step.started_at = r.started_at + std::chrono::seconds(4 * i);
        ScanResult scan;
        scan.time = step.started_at;
        scan.spectrum = {nm, model.spectrum(nm, {static_cast<double>(i), 0.0, 600.0})};
        scan.figures = evaluate(scan.spectrum.nm, scan.spectrum.values);
        scan.device_metrics = {{"lux", 70.0}};
        step.scans.push_back(scan);
        // The order matters from here: the statistics are made from the scans, so the scan must
        // already be in the step, and the flags are made from the statistics.
        step.stats = figure_stats(step.scans);
        step.flags = step_flags(step.stats);
        // With one scan the mean spectrum is that scan's own.
        step.mean_spectrum = scan.spectrum;
        r.steps.push_back(step);
    }
    // Needs the whole list of steps, since it relates each to a reference among them. The relative
    // illuminance that the JSON test looks for comes from here.
    compare_with_reference(r);
    return r;
}

TEST(Files, SeriesJsonHasItsFixedKeysAndNullForWhatDoesNotApply) {
    const SeriesResult r = two_steps();
    const std::string text = results_json_text(r);
    // JSON has no NaN, so a figure that does not exist has to be written as null for a script to
    // parse the file.
    EXPECT_EQ(text.find("NaN"), std::string::npos);
    const auto j = tavrelo::json::parse_lenient(text);
    std::vector<std::string> keys;
    for (const auto& [key, value] : j.items())
        keys.push_back(key);
    // The vectors are compared element by element, so a key that is added, renamed or moved fails
    // the test just as a missing one does.
    EXPECT_EQ(keys, (std::vector<std::string>{"kind", "name", "plan", "device", "started_at",
                                              "ended_at", "status", "stable_after_s", "steps"}));
    EXPECT_EQ(j["status"], "готово");
    EXPECT_TRUE(j["stable_after_s"].is_null()) << "a sweep has no time to stable";
    const auto& dark = j["steps"][0];
    keys.clear();
    for (const auto& [key, value] : dark.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"index", "levels", "started_at", "scans", "mean",
                                              "sd", "relative_illuminance",
                                              "delta_u_prime_v_prime", "flags", "spectrum_file"}));
    EXPECT_EQ(dark["flags"], Json::array({"темно"}));
    // Illuminance is left out of this list because the dark step does have it. The same ten names
    // serve two checks: no colour in the mean of the dark step, and no deviation in the lit step,
    // which has one scan.
    for (const char* figure : {"x", "y", "u_prime", "v_prime", "cct_k", "duv", "ra", "r9", "rf",
                               "rg"}) {
        EXPECT_TRUE(dark["mean"][figure].is_null()) << figure;
        EXPECT_TRUE(j["steps"][1]["sd"][figure].is_null()) << "one scan: no deviation";
    }
    EXPECT_TRUE(j["steps"][1]["mean"]["ra"].is_number());
    // The full-level step is the reference, so its ratio to itself is exactly 1.
    EXPECT_EQ(j["steps"][1]["relative_illuminance"], 1.0);
    EXPECT_EQ(j["steps"][1]["scans"][0]["device_metrics"]["lux"], 70.0);
}

TEST(Files, TheFolderIsNeverReusedAndHoldsEveryFile) {
    const ScratchDir dir("tavrelo-series");
    const auto when = std::chrono::system_clock::now();
    const auto first = make_series_folder(dir.path() / "series", when);
    // The same moment is passed twice, so both calls ask for the same folder name and the second
    // has to take the "-2" suffix.
    const auto second = make_series_folder(dir.path() / "series", when);
    EXPECT_NE(first, second);
    EXPECT_EQ(second.filename().string(), first.filename().string() + "-2");

    SeriesResult r = two_steps();
    // An incomplete last step together with an empty `ended_at` is how a result looks in the
    // middle of a run.
    r.steps.back().complete = false;
    r.ended_at.reset();  // still running: no spectrum for the step under way
    SeriesWriter writer(first);
    writer.write(r);
    EXPECT_EQ(tavrelo::testing::names_in(first),
              (std::vector<std::string>{"series.csv", "series.json", "step-001.json"}));
    const auto running = tavrelo::json::parse_lenient(tavrelo::testing::slurp(first / "series.json"));
    // File numbers start at 1 while step indices start at 0, so index 0 is in step-001.json.
    EXPECT_EQ(running["steps"][0]["spectrum_file"], "step-001.json");
    EXPECT_TRUE(running["steps"][1]["spectrum_file"].is_null());
    // Setting the end time is the one change before the second write; the last step stays
    // incomplete. That alone brings the report and the spectrum of the second step, so an
    // interrupted step still leaves its file.
    r.ended_at = r.started_at;
    writer.write(r);
    EXPECT_EQ(tavrelo::testing::names_in(first),
              (std::vector<std::string>{"report.pdf", "series.csv", "series.json",
                                        "step-001.json", "step-002.json"}));
    const auto spectrum = tavrelo::json::parse_lenient(dir.read("series/" +
                                                                first.filename().string() +
                                                                "/step-002.json"));
    EXPECT_EQ(spectrum["wavelength_nm"].size(), 671u) << "a measurement file lightcalc reads";
    const std::string csv = tavrelo::testing::slurp(first / "series.csv");
    // One header line and two step rows, each ended by a line feed, make three. The incomplete
    // step has its row too.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 3);
    // `rfind` with position 0 can match at the very start and nowhere else, so this is a prefix
    // test: the columns must begin in this order.
    EXPECT_EQ(csv.rfind("index,levels,started_at,scans,illuminance_lx,", 0), 0u);
}

#ifndef _WIN32
// What Ghostscript reads out of the report: one page, the Russian text and
// the figures. (Not under Wine, where there is no Ghostscript.)
TEST(Files, TheReportIsAPdfAReaderNobodyOnTheTeamWroteCanRead) {
    const ScratchDir dir("tavrelo-series-pdf");
    const auto pdf = dir.write("report.pdf", report_pdf(two_steps()));
    // `txtwrite` turns the page into text and `-sOutputFile=-` sends it to standard output. `2>&1`
    // joins the error messages to it, which lets the search for "Error" below see them and puts
    // them in the failure text.
    const std::string command = "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=txtwrite "
                                "-sOutputFile=- '" + pdf.string() + "' 2>&1";
    std::string text;
    // If the pipe cannot be opened, `text` stays empty and the first search below fails, so the
    // test does not pass unnoticed.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n = 0;
        // The buffer has no terminating zero, so the count from `fread` goes with each append; a
        // count of 0 ends the loop.
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text.append(buffer, n);
        ::pclose(pipe);
    }
    EXPECT_NE(text.find("Серия замеров: Тёплый канал"), std::string::npos) << text;
    EXPECT_NE(text.find("итог: готово"), std::string::npos) << text;
    EXPECT_NE(text.find("Относительная освещённость"), std::string::npos) << text;
    EXPECT_NE(text.find("темно"), std::string::npos) << text;
    EXPECT_EQ(text.find("Error"), std::string::npos) << text;
}
#endif

}  // namespace
}  // namespace series
