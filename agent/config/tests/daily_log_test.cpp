/*
 * Checks the exact file names and lines DailyLog writes by giving it a clock the test controls.
 * The clock reads a local variable by reference, so changing that variable moves the log to
 * another time or day, and each test writes under a fresh home.
 */
#include "tavrelo/config/daily_log.hpp"

#include <chrono>
#include <ctime>

#include "keychain_env.hpp"
#include "tavrelo/config/config_error.hpp"

namespace tavrelo::config {
namespace {

using DailyLogTest = testing::TempHome;

// Built from local time because the log formats local time, so the expected text holds in whatever
// time zone the tests run. tm counts years from 1900 and months from 0: December 2026 is 126 and
// 11.
std::chrono::system_clock::time_point local(int year, int month, int day, int h, int m, int s) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = h;
    tm.tm_min = m;
    tm.tm_sec = s;
    // Lets mktime decide whether summer time applies; a fixed 0 could shift a summer time by an
    // hour.
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

TEST_F(DailyLogTest, LinesAroundMidnightGoToTwoFiles) {
    auto now = local(2026, 12, 31, 23, 59, 59);
    DailyLog log(home / "logs", [&] { return now; });
    log.write("ok: агент запущен");
    now = local(2027, 1, 1, 0, 0, 1);
    log.write("замер сохранён: /tmp/x.json", "warn");

    EXPECT_EQ(testing::slurp(home / "logs" / "agent-2026-12-31.log"),
              "23:59:59 [info] ok: агент запущен\n");
    EXPECT_EQ(testing::slurp(home / "logs" / "agent-2027-01-01.log"),
              "00:00:01 [warn] замер сохранён: /tmp/x.json\n");
}

TEST_F(DailyLogTest, AppendsToTheDaysFile) {
    const auto now = local(2026, 3, 5, 7, 8, 9);
    DailyLog log(home / "nested" / "logs", [&] { return now; });
    log.write("one");
    log.write("two");
    EXPECT_EQ(testing::slurp(home / "nested" / "logs" / "agent-2026-03-05.log"),
              "07:08:09 [info] one\n07:08:09 [info] two\n");
}

TEST_F(DailyLogTest, ALineBreakFromOutsideCannotForgeALine) {
    const auto now = local(2026, 3, 5, 7, 8, 9);
    DailyLog log(home / "logs", [&] { return now; });
    log.write("info: имя спектрометра сохранено: A\n07:08:09 [info] ok: forged\r");
    EXPECT_EQ(testing::slurp(home / "logs" / "agent-2026-03-05.log"),
              "07:08:09 [info] info: имя спектрометра сохранено: A\\n07:08:09 [info] ok: "
              "forged\\r\n");
}

TEST_F(DailyLogTest, UnwritableLogFailsToTheCaller) {
    testing::spit(home / "logs", "a file, not a directory");
    DailyLog log(home / "logs");
    // The path is taken by a file, so write throws before a line is written.
    EXPECT_THROW(log.write("lost"), ConfigError);
}

}  // namespace
}  // namespace tavrelo::config
