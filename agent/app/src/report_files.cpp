/*
 * Puts failure reports on disk and on stderr and supplies their time stamp; problems with the disk
 * come back as a result, not as an exception.
 */
#include "report_files.hpp"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "tavrelo/local_time.hpp"

namespace tavrelo::app {

bool write_report_file(const std::filesystem::path& home, const char* name,
                       const std::string& text) {
    std::error_code ec;
    std::filesystem::create_directories(home, ec);
    if (ec)
        return false;
    // Truncating keeps only the latest report under this name. If the open fails, the write does
    // nothing and the stream tests false below.
    std::ofstream out(home / name, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return static_cast<bool>(out);
}

void print_report(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

std::string local_stamp() {
    return format_local_time(std::chrono::system_clock::now(), "%Y-%m-%d %H:%M:%S");
}

}  // namespace tavrelo::app
