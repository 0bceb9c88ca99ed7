#pragma once
#include <filesystem>
#include <string>

namespace tavrelo::app {

// Writes `text` to `name` in `home`, creating `home` first; false on any
// failure (the caller carries on: the report still reaches stderr).
bool write_report_file(const std::filesystem::path& home, const char* name,
                       const std::string& text);

// The report to stderr; a failed write is ignored.
void print_report(const std::string& text);

// Local date and time as "YYYY-MM-DD HH:MM:SS".
std::string local_stamp();

}  // namespace tavrelo::app
