#pragma once
// The daily log: one file per local date, each line opened, written and
// closed by itself, so a line after midnight lands in the next day's file.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>

namespace tavrelo::config {

class DailyLog {
  public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    explicit DailyLog(std::filesystem::path logs_dir, Clock now = std::chrono::system_clock::now);

    // Appends "{HH:MM:SS} [{level}] {message}\n" to "agent-{YYYY-MM-DD}.log".
    void write(std::string_view message, std::string_view level = "info") const;
    // The same, stamped (and filed) by `when` instead of the clock.
    void write_at(std::string_view message, std::string_view level,
                  std::chrono::system_clock::time_point when) const;

    std::filesystem::path file_for(std::chrono::system_clock::time_point when) const;

  private:
    std::filesystem::path logs_dir_;
    Clock now_;
};

}  // namespace tavrelo::config
