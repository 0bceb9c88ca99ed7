#pragma once
// The console command "hpcs330pro [port]": one measurement, printed and
// stored in a folder "hpcs_measurement" beside the program.
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "hpcs330pro/clock.hpp"
#include "hpcs330pro/measurement.hpp"

namespace hpcs::cli {

// A metric value as the console shows it: the shortest form that reads back
// to the same double, whole values with ".0", "nan" for not-a-number.
std::string format_metric(double value);

// Lines printed after the measurement: device, range, peak and the sixteen
// metrics, in order.
std::vector<std::string> summary_lines(const Measurement& record);

// "spectrum.csv": header and one "wavelength,value" line per point, each
// ending in "\n" (text mode gives the platform's line ending).
std::string spectrum_csv(const Measurement& record);

// "measurement.json": the record indented by 2 spaces, no final line break.
std::string measurement_json(const Measurement& record);

struct CommandOptions {
    std::string port;                   // empty: the driver's first candidate
    std::filesystem::path program_dir;  // the output folder is created in here
    std::shared_ptr<Clock> clock;       // null: the system clock
};

// Runs the whole command; prints to `out`, reports a failure's message on
// `err`. Returns the exit status (0 on success).
int run_measurement_command(const CommandOptions& options, std::ostream& out, std::ostream& err);

// The directory that holds the running program file.
std::filesystem::path program_directory(const char* argv0);

// Where "hpcs_measurement" goes: beside the program, as on a bench where the
// program is a copy of its own; but a program installed with the system
// (under /usr, /bin or /sbin) would write among the system's files, where
// a user may not and root should not: then the working directory.
std::filesystem::path output_base(const std::filesystem::path& program_dir,
                                  const std::filesystem::path& working_dir);

}  // namespace hpcs::cli
