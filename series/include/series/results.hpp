#pragma once
// What a series measured: each step with every scan's figures, the mean and
// sample standard deviation of its scans, the flags that say what to
// distrust, and how it compares with the top level; and the series' status.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "series/evaluate.hpp"
#include "series/plan.hpp"

namespace series {

using WallTime = std::chrono::system_clock::time_point;

// The flags of a step, as the results say them.
inline constexpr char kFlagDark[] = "темно";
inline constexpr char kFlagSpread[] = "разброс";
// A step's scans whose illuminance SD exceeds this share of their mean.
inline constexpr double kSpreadShare = 0.02;

// What the device gave for one scan.
struct Spectrum {
    std::vector<double> nm;
    std::vector<double> values;  // mW/m²/nm
};

struct ScanResult {
    WallTime time{};
    Figures figures;
    Spectrum spectrum;
    Json device_metrics;  // the device's own block, kept beside ours
};

struct Statistic {
    std::optional<double> mean;
    std::optional<double> sd;  // sample standard deviation (n - 1); none below two
};

struct FigureStats {
    Statistic illuminance_lx, x, y, u_prime, v_prime, cct_k, duv, ra, r9, rf, rg;
};

struct StepResult {
    int index = 0;
    std::vector<double> levels;  // of the driven channels, in plan order
    WallTime started_at{};
    // From the start of the series' first reading (stability runs).
    double elapsed_s = 0.0;
    std::vector<ScanResult> scans;
    FigureStats stats;
    Spectrum mean_spectrum;
    // With ambient subtraction: the step's mean as measured, before the
    // ambient was taken off (mean_spectrum is the subtracted one).
    std::optional<Spectrum> raw_mean_spectrum;
    std::optional<double> relative_illuminance;
    std::optional<double> delta_u_prime_v_prime;
    std::vector<std::string> flags;
    bool complete = true;  // every planned scan was taken
    std::string spectrum_file;
    std::string raw_spectrum_file;
};

enum class Status { Running, Done, Stopped, Failed, NotStable };

struct SeriesResult {
    Plan plan;
    std::string device_model;
    std::string device_name;
    WallTime started_at{};
    std::optional<WallTime> ended_at;
    Status status = Status::Running;
    std::string error;  // what failed, for Status::Failed
    std::optional<double> stable_after_s;
    std::vector<StepResult> steps;
};

// "готово", "прервано", "ошибка: {text}", "не стабилизировался за {m} мин",
// "идёт" while it runs.
std::string status_text(const SeriesResult& result);

// The mean and sample SD of the values present (absent ones are left out).
Statistic statistic(const std::vector<std::optional<double>>& values);
// Every figure's statistic over the scans; colour figures only for a step
// that is not dark.
FigureStats figure_stats(const std::vector<ScanResult>& scans);
// The flags of a step from its statistics.
std::vector<std::string> step_flags(const FigureStats& stats);
// Relative illuminance and Δu′v′ of every step against the reference step:
// a sweep's top level, a stability run's latest reading. Steps without the
// figures have none.
void compare_with_reference(SeriesResult& result);

}  // namespace series
