#pragma once
// Local wall-clock time as the agent writes it: log file names and lines,
// crash-report stamps, measurement file names.
#include <chrono>
#include <ctime>
#include <string>

namespace tavrelo {

// `when` broken down in the local time zone.
std::tm local_tm(std::chrono::system_clock::time_point when);

// `when` in local time, formatted by strftime's `format` ("%Y-%m-%d",
// "%H:%M:%S", "%Y%m%d-%H%M%S"...).
std::string format_local_time(std::chrono::system_clock::time_point when, const char* format);

}  // namespace tavrelo
