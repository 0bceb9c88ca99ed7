/*
 * Asks the operating system for the running program's path and returns its directory; failures
 * come back as an empty path.
 */
#include "program_dir.hpp"

#include <system_error>

#if defined(__APPLE__)
#include <mach-o/dyld.h>

#include <cstdint>
#include <vector>
#elif defined(_WIN32)
#include <windows.h>
#endif

namespace lightcalc {

std::filesystem::path program_dir() {
    std::error_code ec;
#if defined(__APPLE__)
    std::uint32_t size = 0;
    // With no buffer this call only stores the needed length in `size`.
    _NSGetExecutablePath(nullptr, &size);
    std::vector<char> buffer(size + 1, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0) {
        return {};
    }
    const auto exe = std::filesystem::canonical(buffer.data(), ec);
#elif defined(_WIN32)
    wchar_t buffer[32768];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, 32768);
    // A length equal to the buffer size means the path was cut off.
    if (n == 0 || n >= 32768) {
        return {};
    }
    const std::filesystem::path exe(std::wstring(buffer, n));
#else
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
#endif
    if (ec) {
        return {};
    }
    return exe.parent_path();
}

}  // namespace lightcalc
