#include "tavrelo/config/daily_log.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <system_error>

#include "tavrelo/config/config_error.hpp"
#include "tavrelo/local_time.hpp"

namespace tavrelo::config {

DailyLog::DailyLog(std::filesystem::path logs_dir, Clock now)
    : logs_dir_(std::move(logs_dir)), now_(std::move(now)) {}

std::filesystem::path DailyLog::file_for(std::chrono::system_clock::time_point when) const {
    return logs_dir_ / ("agent-" + format_local_time(when, "%Y-%m-%d") + ".log");
}

void DailyLog::write(std::string_view message, std::string_view level) const {
    write_at(message, level, now_());
}

void DailyLog::write_at(std::string_view message, std::string_view level,
                        std::chrono::system_clock::time_point when) const {
    std::error_code ec;
    std::filesystem::create_directories(logs_dir_, ec);
    if (ec) {
        throw ConfigError(ConfigErrorKind::CreateDirectory,
                          "не удалось создать папку " + logs_dir_.string() + ": " + ec.message());
    }
    // One time for both the file name and the stamp, so a line is never
    // stamped 00:00:00 in yesterday's file.
    std::string line = format_local_time(when, "%H:%M:%S");
    line += " [";
    line += level;
    line += "] ";
    // Texts from outside (a device id, a spectrometer name, a remote
    // detail) must stay one line: a line break in them could forge entries.
    for (const char c : message) {
        if (c == '\n')
            line += "\\n";
        else if (c == '\r')
            line += "\\r";
        else
            line += c;
    }
    line += '\n';
    const auto path = file_for(when);
    std::ofstream out(path, std::ios::binary | std::ios::app);
    if (out)
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
    if (!out) {
        throw ConfigError(ConfigErrorKind::WriteFile,
                          "не удалось записать " + path.string() + ": " + std::strerror(errno));
    }
}

}  // namespace tavrelo::config
