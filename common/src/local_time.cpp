/*
 * Converts clock time points to the machine's local time and formats them with strftime.
 */
#include "tavrelo/local_time.hpp"

namespace tavrelo {

std::tm local_tm(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
#else
    // Takes its arguments in the opposite order to localtime_s; both fill the caller's own struct.
    localtime_r(&t, &tm);
#endif
    return tm;
}

// A result too long for the 128-byte buffer makes strftime return 0, which gives an empty string.
std::string format_local_time(std::chrono::system_clock::time_point when, const char* format) {
    const std::tm tm = local_tm(when);
    char buf[128];
    // The formats are the agent's own literals, passed through one function.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
#pragma GCC diagnostic pop
    return std::string(buf, n);
}

}  // namespace tavrelo
