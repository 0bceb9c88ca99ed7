#pragma once
// The files of a series, in a folder of its own "ser-YYYYmmdd-HHMMSS[-n]"
// (never one that exists): series.json, a format labs script against, so
// its keys are fixed; series.csv, one row a step; each step's mean
// spectrum as a measurement file the agent's history and `lightcalc` read
// ("step-001.json"...); and report.pdf.
#include <filesystem>
#include <string>
#include <vector>

#include "series/results.hpp"

namespace series {

// series.json's text (indented): kind, name, plan, device, started_at,
// ended_at, status, stable_after_s, steps. Figures that do not apply are
// null, never NaN.
std::string results_json_text(const SeriesResult& result);
// series.csv's text: a header line, then one line a step.
std::string results_csv_text(const SeriesResult& result);
// "step-{index from 1, 3 digits}.json".
std::string step_file_name(int index);
// A step's mean spectrum as a measurement file.
std::string step_spectrum_text(const StepResult& step);

// A new folder "ser-{stamp}" (or "-2", "-3"...) in `parent` (created when
// missing); throws std::runtime_error with the reason when none can be made.
std::filesystem::path make_series_folder(const std::filesystem::path& parent, WallTime when);

// Keeps a series' folder up to date with its results, each file written
// atomically: a step's spectrum once, when the step is whole (or the series
// has ended with it under way), series.json and series.csv every time, and
// report.pdf once the series has ended. Throws std::runtime_error naming the
// file that could not be written. Used from one thread at a time.
class SeriesWriter {
  public:
    explicit SeriesWriter(std::filesystem::path folder) : folder_(std::move(folder)) {}
    void write(const SeriesResult& result);
    const std::filesystem::path& folder() const { return folder_; }

  private:
    std::filesystem::path folder_;
    std::vector<int> spectra_;  // steps whose spectrum file is written
};

}  // namespace series
