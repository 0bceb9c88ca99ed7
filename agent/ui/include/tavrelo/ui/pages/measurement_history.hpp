#pragma once
// The measurements in `measurements/`, as the Spectrometer screen's history
// lists them: one entry per measurement file, newest first, read without
// Qt so that a worker lists thousands of them while the window goes on.
//
// A listing reads only the head of each file (the time and the summary the
// agent writes before the spectrum) and its last bytes (a whole file ends
// its lists): 10,000 files of 2,000 points are 400 MB of text, and a
// history that parsed them all would take seconds to appear. The spectrum
// itself is read when a measurement is shown.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrelo {

struct HistoryEntry {
    std::filesystem::path path;
    std::string measured_at;  // local "YYYY-MM-DD HH:MM:SS"
    std::optional<std::int64_t> cct;
    std::optional<double> ra;
    std::optional<double> peak_nm;
    bool damaged = false;  // unreadable: listed, never changed

    std::string file_name() const { return path.filename().string(); }
};

// The order of a measurement file among the others, from its name alone:
// "spec-{YYYYmmdd-HHMMSS}.json" or "spec-{stamp}-{n}.json". None for any
// other name: such a file is not ours and not listed.
struct HistoryKey {
    std::string stamp;
    int n = 1;
    auto operator<=>(const HistoryKey&) const = default;
};
std::optional<HistoryKey> history_key(std::string_view file_name);

// The entry of one measurement file (see above); `damaged` when it cannot
// be read or is not whole. Never throws.
HistoryEntry read_history_entry(const std::filesystem::path& path);

// Every measurement file in `folder`, newest first (by the time in its
// name, later numbers of one second first). A missing folder lists nothing.
std::vector<HistoryEntry> scan_history(const std::filesystem::path& folder);

// A measurement read whole, for the chart and the exports.
struct StoredMeasurement {
    std::string measured_at;  // as in the file: "YYYY-MM-DDTHH:MM:SS"
    std::vector<double> nm;
    std::vector<double> values;
};

// Throws std::runtime_error ("файл повреждён: …") for a file that cannot be
// read or has no spectrum.
StoredMeasurement read_stored_measurement(const std::filesystem::path& path);

// "2026-12-16 13:30:05" of "2026-12-16T13:30:05" or of the stamp
// "20261216-133005"; the text itself when it is neither.
std::string history_time_text(std::string_view stamp_or_time);

}  // namespace tavrelo
