#pragma once
// tavrelo-series PLAN.json --port PORT [--out DIR]: a measurement series
// from the console, for labs that script their work. It drives Art-Net
// itself (HoldingSender) and measures with the driver, or with `--port sim`
// a simulated spectrometer looking at a simulated luminaire that follows
// the levels it sends.
#include <atomic>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace series::cli {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitRefused = 2;
inline constexpr int kExitNotStable = 3;
inline constexpr int kExitInterrupted = 130;

struct CommandOptions {
    std::filesystem::path plan;
    std::string port;
    std::filesystem::path out = ".";
    // A progress bar (a terminal) or plain lines.
    bool terminal = false;
    // Set from outside (Ctrl-C): the series ends after the current scan.
    const std::atomic<bool>* stop = nullptr;
    // The simulated device's scan time (a test keeps it short).
    double sim_scan_s = 0.3;
};

// Runs the series; progress and the outcome on `err`, the results folder's
// path on `out` at the end. Returns the exit status.
int run_series_command(const CommandOptions& options, std::ostream& out, std::ostream& err);

extern const char* const kHelp;

}  // namespace series::cli
