/*
 * Turns a finished measurement into one line of JSON and stores it under a name made from the
 * local time. The text and the file are separate steps: the caller builds the text first and then
 * hands it over to be saved.
 */
#include "spectrum_io/measurement_file.hpp"

#include "tavrelo/atomic_file.hpp"
#include "tavrelo/local_time.hpp"

namespace tavrelo {
namespace {

// More measurements in one second than this means something is wrong.
constexpr int kMaxFilesPerSecond = 1000;

}  // namespace

// Both lists go in as given and should be equally long: parse_spectrum_text refuses a file whose
// lists differ in length.
std::string measurement_text(std::chrono::system_clock::time_point when,
                             const json::Json& summary, const std::vector<double>& nm,
                             const std::vector<double>& values) {
    json::Json record = json::Json::object();
    record["measured_at"] = format_local_time(when, "%Y-%m-%dT%H:%M:%S");
    record["metrics"] = summary;
    record["wavelength_nm"] = nm;
    record["values"] = values;
    return json::dump_one_line(record);
}

// With stamp 20261216-133005, n = 1 gives "spec-20261216-133005.json" and n = 2 gives
// "spec-20261216-133005-2.json".
std::string measurement_file_name(const std::string& stamp, int n) {
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about
    // "literal" + std::string temporaries.
    std::string name = "spec-";
    name += stamp;
    if (n > 1) {
        name += '-';
        name += std::to_string(n);
    }
    name += ".json";
    return name;
}

std::filesystem::path save_measurement_file(const std::filesystem::path& folder,
                                            std::chrono::system_clock::time_point named_at,
                                            const std::string& text) {
    // Formatted once, so every name tried carries the same second and only n changes.
    const std::string stamp = format_local_time(named_at, "%Y%m%d-%H%M%S");
    return create_numbered_file(
        folder, [&stamp](int n) { return measurement_file_name(stamp, n); }, text,
        kMaxFilesPerSecond, "слишком много замеров за секунду " + stamp);
}

}  // namespace tavrelo
