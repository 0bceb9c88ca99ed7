#include "tavrelo/config/daily_log.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <system_error>

#include "tavrelo/config/config_error.hpp"

namespace tavrelo::config {
namespace {

std::tm local_time(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    return tm;
}

std::string date_text(const std::tm& tm) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return buf;
}

std::string time_text(const std::tm& tm) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

}  // namespace

DailyLog::DailyLog(std::filesystem::path logs_dir, Clock now)
    : logs_dir_(std::move(logs_dir)), now_(std::move(now)) {}

std::filesystem::path DailyLog::file_for(std::chrono::system_clock::time_point when) const {
    return logs_dir_ / ("agent-" + date_text(local_time(when)) + ".log");
}

void DailyLog::write(std::string_view message, std::string_view level) const {
    std::error_code ec;
    std::filesystem::create_directories(logs_dir_, ec);
    if (ec) {
        throw ConfigError(ConfigErrorKind::CreateDirectory,
                          "не удалось создать папку " + logs_dir_.string() + ": " + ec.message());
    }
    // One clock reading for both the file name and the stamp, so a line is
    // never stamped 00:00:00 in yesterday's file.
    const auto when = now_();
    std::string line = time_text(local_time(when));
    line += " [";
    line += level;
    line += "] ";
    line += message;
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
