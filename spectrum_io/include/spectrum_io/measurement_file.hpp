#pragma once
// The measurement file the Spectrometer screen writes for every finished
// measurement: "measurements/spec-{YYYYmmdd-HHMMSS}.json" in the agent home,
// one JSON line {measured_at, metrics, wavelength_nm, values}. lightcalc and
// the lab's own tools read it, so its text is fixed.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tavrelo/json_text.hpp"

namespace tavrelo {

// The file's text: `measured_at` as local YYYY-MM-DDTHH:MM:SS of `when`,
// `summary` the measurement summary object.
std::string measurement_text(std::chrono::system_clock::time_point when,
                             const json::Json& summary, const std::vector<double>& nm,
                             const std::vector<double>& values);

// "spec-{stamp}.json", or "spec-{stamp}-{n}.json" for the n-th file of the
// same second (n from 2).
std::string measurement_file_name(const std::string& stamp, int n);

// Writes `text` as a new file in `folder` (created when missing), named for
// the local time `named_at`: never replacing an earlier measurement of the
// same second, always whole. Returns the path; throws std::runtime_error
// with the reason when nothing could be written.
std::filesystem::path save_measurement_file(const std::filesystem::path& folder,
                                            std::chrono::system_clock::time_point named_at,
                                            const std::string& text);

}  // namespace tavrelo
