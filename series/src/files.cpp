/*
 * Writes a series to disk as JSON, CSV, spectrum files and a report. SeriesWriter::write takes the
 * whole result on each call: it writes the spectra that are due, then series.json and series.csv,
 * and the report once ended_at is set. The text functions only build strings; put does the writing
 * and turns an error into an exception. Between calls the writer remembers in spectra_ which steps
 * already have their spectrum file.
 */
#include "series/files.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "series/report.hpp"
#include "spectrum_io/measurement_file.hpp"
#include "tavrelo/atomic_file.hpp"
#include "tavrelo/local_time.hpp"
#include "tavrelo/metrics/metrics.hpp"

namespace series {
namespace {

// Bounds the search for a free folder name, so that make_series_folder ends with an error instead
// of trying forever.
constexpr int kMaxFoldersPerSecond = 1000;
constexpr char kTimeFormat[] = "%Y-%m-%dT%H:%M:%S";

Json optional_number(const std::optional<double>& value) {
    return value ? Json(*value) : Json(nullptr);
}

std::string local_time(WallTime when) {
    return tavrelo::format_local_time(when, kTimeFormat);
}

// One function builds both the "mean" and the "sd" block, so the two have the same keys; sd
// chooses which half of each statistic is taken.
Json stats_json(const FigureStats& s, bool sd) {
    auto pick = [sd](const Statistic& st) { return optional_number(sd ? st.sd : st.mean); };
    Json j = Json::object();
    j["illuminance_lx"] = pick(s.illuminance_lx);
    j["x"] = pick(s.x);
    j["y"] = pick(s.y);
    j["u_prime"] = pick(s.u_prime);
    j["v_prime"] = pick(s.v_prime);
    j["cct_k"] = pick(s.cct_k);
    j["duv"] = pick(s.duv);
    j["ra"] = pick(s.ra);
    j["r9"] = pick(s.r9);
    j["rf"] = pick(s.rf);
    j["rg"] = pick(s.rg);
    return j;
}

Json step_json(const StepResult& step) {
    Json j = Json::object();
    j["index"] = step.index;
    j["levels"] = step.levels;
    j["started_at"] = local_time(step.started_at);
    Json scans = Json::array();
    for (const ScanResult& scan : step.scans) {
        Json s = Json::object();
        s["time"] = local_time(scan.time);
        s["illuminance_lx"] = optional_number(scan.figures.illuminance_lx);
        s["x"] = optional_number(scan.figures.x);
        s["y"] = optional_number(scan.figures.y);
        s["cct_k"] = optional_number(scan.figures.cct_k);
        // A missing device block is written as an empty object, not as null.
        s["device_metrics"] = scan.device_metrics.is_null() ? Json::object() : scan.device_metrics;
        scans.push_back(std::move(s));
    }
    j["scans"] = std::move(scans);
    j["mean"] = stats_json(step.stats, false);
    j["sd"] = stats_json(step.stats, true);
    j["relative_illuminance"] = optional_number(step.relative_illuminance);
    j["delta_u_prime_v_prime"] = optional_number(step.delta_u_prime_v_prime);
    j["flags"] = step.flags;
    j["spectrum_file"] = step.spectrum_file.empty() ? Json(nullptr) : Json(step.spectrum_file);
    return j;
}

// An absent figure becomes an empty cell, not "null"; its comma is still written, so the later
// columns keep their places.
std::string csv_number(const std::optional<double>& value) {
    return value ? tavrelo::json::dump_one_line(Json(*value)) : std::string();
}

// Throws with the bare file name and the reason, which ends the write under way: files that come
// after the failed one are not touched in that call.
void put(const std::filesystem::path& path, const std::string& text) {
    const std::string error = tavrelo::write_file_atomically(path, text);
    if (!error.empty())
        throw std::runtime_error(path.filename().string() + " не записан: " + error);
}

}  // namespace

std::string results_json_text(const SeriesResult& result) {
    Json j = Json::object();
    j["kind"] = kind_name(result.plan.kind);
    j["name"] = result.plan.name;
    j["plan"] = plan_json(result.plan);
    j["device"] = {{"model", result.device_model}, {"name", result.device_name}};
    j["started_at"] = local_time(result.started_at);
    j["ended_at"] = result.ended_at ? Json(local_time(*result.ended_at)) : Json(nullptr);
    j["status"] = status_text(result);
    j["stable_after_s"] = optional_number(result.stable_after_s);
    Json steps = Json::array();
    for (const StepResult& step : result.steps)
        steps.push_back(step_json(step));
    j["steps"] = std::move(steps);
    return tavrelo::json::dump_indented(j) + "\n";
}

std::string results_csv_text(const SeriesResult& result) {
    std::string csv =
        "index,levels,started_at,scans,illuminance_lx,illuminance_sd_lx,x,y,u_prime,v_prime,"
        "cct_k,duv,ra,r9,rf,rg,relative_illuminance,delta_u_prime_v_prime,flags,"
        "spectrum_file\n";
    for (const StepResult& step : result.steps) {
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on
        // "literal" + std::string temporaries.
        std::string levels;
        // Joined with semicolons because the comma separates columns: several levels stay in one
        // cell, and two flags below read "темно;разброс".
        for (std::size_t i = 0; i < step.levels.size(); ++i) {
            if (i > 0)
                levels += ';';
            levels += tavrelo::json::dump_one_line(Json(step.levels[i]));
        }
        std::string flags;
        for (std::size_t i = 0; i < step.flags.size(); ++i) {
            if (i > 0)
                flags += ';';
            flags += step.flags[i];
        }
        const FigureStats& s = step.stats;
        // The order must match the header above, from illuminance_lx to delta_u_prime_v_prime: 14
        // values for 14 titles. A figure added to one needs its place in the other.
        const std::optional<double> row[] = {
            s.illuminance_lx.mean, s.illuminance_lx.sd, s.x.mean,  s.y.mean,  s.u_prime.mean,
            s.v_prime.mean,        s.cct_k.mean,        s.duv.mean, s.ra.mean, s.r9.mean,
            s.rf.mean,             s.rg.mean,           step.relative_illuminance,
            step.delta_u_prime_v_prime};
        // Written as it is, while the file name counts from one: index 0 stands in the row of
        // step-001.json.
        csv += std::to_string(step.index);
        for (const std::string& cell :
             {levels, local_time(step.started_at), std::to_string(step.scans.size())}) {
            csv += ',';
            csv += cell;
        }
        for (const auto& value : row) {
            csv += ',';
            csv += csv_number(value);
        }
        csv += ',';
        csv += flags;
        csv += ',';
        csv += step.spectrum_file;
        csv += '\n';
    }
    return csv;
}

std::string step_file_name(int index) {
    char name[32];
    // Three digits are the least, not the most: index 0 gives step-001.json and index 999 gives
    // step-1000.json.
    std::snprintf(name, sizeof name, "step-%03d.json", index + 1);
    return name;
}

std::string step_spectrum_text(const StepResult& step) {
    // The summary is worked out from the mean spectrum itself, so it belongs to the values stored
    // beside it and not to any single scan.
    const Spectrum& s = step.mean_spectrum;
    const tavrelo::json::Json summary =
        tavrelo::metrics::to_json(tavrelo::metrics::describe(s.nm, s.values));
    return tavrelo::measurement_text(step.started_at, summary, s.nm, s.values);
}

std::filesystem::path make_series_folder(const std::filesystem::path& parent, WallTime when) {
    std::error_code ec;
    // The error is not looked at here: if the parent could not be made, create_directory below
    // fails in its turn and its reason is the one reported.
    std::filesystem::create_directories(parent, ec);
    const std::string stamp = "ser-" + tavrelo::format_local_time(when, "%Y%m%d-%H%M%S");
    for (int n = 1; n <= kMaxFoldersPerSecond; ++n) {
        const std::filesystem::path folder =
            parent / (n == 1 ? stamp : stamp + "-" + std::to_string(n));
        // Creating is itself the test for a free name, so two series started in the same second
        // cannot both get one folder. An existing folder gives false without an error, and the
        // next number is tried.
        if (std::filesystem::create_directory(folder, ec))
            return folder;
        if (ec)
            throw std::runtime_error("папка серии не создана: " + folder.string() + ": " +
                                     ec.message());
    }
    throw std::runtime_error("папка серии не создана: слишком много серий за одну секунду");
}

void SeriesWriter::write(const SeriesResult& result) {
    // A copy, because the spectrum file names are filled in for the output only; the caller's
    // result stays as it was.
    SeriesResult shown = result;
    for (StepResult& step : shown.steps) {
        const bool written =
            std::find(spectra_.begin(), spectra_.end(), step.index) != spectra_.end();
        // An unfinished step counts as whole once the series has ended, provided it has at least
        // one scan; with none there is no mean to write, and it gets no file.
        const bool whole = step.complete || (result.ended_at && !step.scans.empty());
        if (!written && whole) {
            put(folder_ / step_file_name(step.index), step_spectrum_text(step));
            // Noted only after put has returned: if the write throws, the step is not marked and
            // the next call tries it again. Once marked, its spectrum is not rewritten.
            spectra_.push_back(step.index);
        }
        // Steps written in earlier calls need the name too, since each call starts from a fresh
        // copy.
        if (written || whole)
            step.spectrum_file = step_file_name(step.index);
    }
    // Comes after the spectra, so that the file names it lists are already on disk.
    put(folder_ / "series.json", results_json_text(shown));
    put(folder_ / "series.csv", results_csv_text(shown));
    if (result.ended_at)
        put(folder_ / "report.pdf", report_pdf(shown));
}

}  // namespace series
