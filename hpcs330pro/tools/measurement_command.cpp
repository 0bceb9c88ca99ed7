/*
 * Takes one measurement and turns it into console lines and three files. run_measurement_command()
 * opens the port, reads the exposure, measures, closes the port, prints the summary and only then
 * writes the folder, so a failed save still leaves the figures on screen. The text builders format
 * a finished record and touch neither port nor disk. Failures travel as exceptions to a single
 * catch that prints the message and returns 1. program_directory() and output_base() are separate
 * helpers from which a caller works out program_dir.
 */
#include "hpcs330pro_cli/measurement_command.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string_view>

#include <tavrelo/json_text.hpp>
#include <tavrelo/rounding.hpp>

#include "hpcs330pro/hpcs330pro.hpp"
#include "tavrelo/utf8_text.hpp"

#if defined(_WIN32)
#include <windows.h>
#elif defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace hpcs::cli {
namespace {

// The sixteen metrics the bench operator reads first, in display order.
constexpr std::array<std::string_view, 16> kShownMetrics{
    "lux", "fc",        "cct", "duv", "x",  "y",    "ra",  "r9",
    "sp",  "eml_ratio", "edi", "rf",  "rg", "tlci", "ssi", "integ_ms"};
constexpr std::size_t kKeyWidth = 12;

// Six significant digits: 0.0123456789 becomes 0.0123457 and 1234567 becomes 1.23457e+06.
std::string csv_value(double value) {
    if (std::isnan(value)) {
        return "nan";  // printf would print "-nan" for a negative NaN
    }
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%.6g", value);
    return text.data();
}

// Byte for byte what the content says on every system: in binary mode, or
// Windows would write CR LF for each LF.
void write_file(const std::filesystem::path& path, const std::string& content) {
    std::ofstream file(path, std::ios::out | std::ios::binary | std::ios::trunc);
    file << content;
    // Closed before the test because buffered bytes may be written only now; a failed open or
    // write has already set the stream's error state, so one check covers all three.
    file.close();
    if (!file) {
        throw IoError("не удалось записать файл " + tavrelo::path_text(path));
    }
}

}  // namespace

std::string format_metric(double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    return tavrelo::json::format_number(value);
}

std::vector<std::string> summary_lines(const Measurement& record) {
    std::vector<std::string> lines;
    lines.push_back("прибор     : " + record.device + "  прошивка " +
                    std::to_string(record.fw_version));
    lines.push_back("спектр     : " + tavrelo::format_fixed(record.start_wave_nm, 0) + "-" +
                    tavrelo::format_fixed(record.end_wave_nm, 0) + " нм (" +
                    std::to_string(record.points) + " тчк, спецификация 380-1000)");
    lines.push_back("пик        : " + tavrelo::format_fixed(record.peak_nm, 0) + " нм @ " +
                    tavrelo::format_fixed(record.peak_mw_m2_nm, 1) + " мВт/м²/нм");
    for (std::string_view key : kShownMetrics) {
        std::string padded(key);
        // Pads to 12 columns, so "lux" gets nine spaces; the max keeps resize from cutting a key
        // longer than that.
        padded.resize(std::max(kKeyWidth, key.size()), ' ');
        lines.push_back("  " + padded + " = " + format_metric(record.metric(key).value_or(NAN)));
    }
    return lines;
}

std::string spectrum_csv(const Measurement& record) {
    std::string text = "wavelength_nm,intensity_mW_m2_nm\n";
    // Both vectors are indexed by the length of spectrum_nm, so the intensities must hold at least
    // as many values.
    for (std::size_t i = 0; i < record.spectrum_nm.size(); ++i) {
        text += tavrelo::format_fixed(record.spectrum_nm[i], 0);
        text += ',';
        text += csv_value(record.spectrum_mw_m2_nm[i]);
        text += '\n';
    }
    return text;
}

std::string measurement_json(const Measurement& record) {
    return tavrelo::json::dump_indented(to_json(record));
}

int run_measurement_command(const CommandOptions& options, std::ostream& out, std::ostream& err) {
    try {
        HPCS330Pro driver(options.port, options.clock);
        out << "порт: " << driver.port() << "\n";
        const std::optional<std::uint32_t> exposure = driver.integration_us();
        out << "экспозиция: "
            << (exposure ? std::to_string(*exposure) + " мкс" : std::string("нет ответа"))
            << " (авто)\n";
        // Pushes the port and exposure out before measure(), so they are visible while it runs.
        out.flush();
        MeasureResult result = driver.measure();
        // The frame and record are in memory by now, so the port need not be held while the files
        // are written.
        driver.close();

        out << "\n";
        for (const std::string& line : summary_lines(result.record)) {
            out << line << "\n";
        }
        out.flush();

        const std::filesystem::path folder = options.program_dir / "hpcs_measurement";
        std::filesystem::create_directories(folder);
        write_file(folder / "spectrum.csv", spectrum_csv(result.record));
        write_file(folder / "measurement.json", measurement_json(result.record));
        write_file(folder / "frame.bin", std::string(result.frame.begin(), result.frame.end()));
        // The folder with a trailing separator of the system ("\" on Windows).
        out << "\nсохранено: " << tavrelo::path_text(folder / "")
            << " (spectrum.csv, measurement.json, frame.bin)\n";
        out.flush();
        return 0;
    } catch (const std::exception& e) {
        err << e.what() << "\n";
        return 1;
    }
}

std::filesystem::path program_directory(const char* argv0) {
    std::error_code ec;
#if defined(_WIN32)
    std::array<wchar_t, 32768> buffer{};
    const DWORD size = GetModuleFileNameW(nullptr, buffer.data(), buffer.size());
    // A result equal to the buffer size means the path was cut off, so it is not used.
    if (size > 0 && size < buffer.size()) {
        return std::filesystem::path(std::wstring(buffer.data(), size)).parent_path();
    }
#elif defined(__APPLE__)
    std::array<char, 4096> buffer{};
    std::uint32_t size = buffer.size();
    if (_NSGetExecutablePath(buffer.data(), &size) == 0) {
        auto path = std::filesystem::canonical(buffer.data(), ec);
        if (!ec) {
            return path.parent_path();
        }
    }
#else
    // The kernel's link names the running file even when the shell found it through PATH and
    // argv[0] is a bare name.
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        return path.parent_path();
    }
#endif
    // Reached when the system gave no usable path. With /home/u as working directory, "hpcs330pro"
    // yields /home/u, and so does a null argv0, by way of "/home/u/.".
    auto fallback = std::filesystem::absolute(argv0 != nullptr ? argv0 : ".", ec);
    return ec ? std::filesystem::current_path() : fallback.parent_path();
}

std::filesystem::path output_base(const std::filesystem::path& program_dir,
                                  const std::filesystem::path& working_dir) {
    // Folds "." and ".." by text alone, so /opt/../usr/bin is recognised as /usr/bin.
    const std::filesystem::path dir = program_dir.lexically_normal();
    for (const char* system : {"/usr", "/bin", "/sbin"}) {
        const std::filesystem::path root(system);
        auto d = dir.begin();
        auto r = root.begin();
        // Compares whole components, not characters: /usr/local/bin matches "/" and "usr" and
        // counts as inside /usr, while /usrdata/bin stops at "usrdata" and does not. A directory
        // equal to the root counts too.
        for (; r != root.end() && d != dir.end() && *d == *r; ++d, ++r) {
        }
        if (r == root.end())
            return working_dir;
    }
    return program_dir;
}

}  // namespace hpcs::cli
