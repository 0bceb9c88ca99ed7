/*
 * Gives tests a place of their own on disk, whole-file helpers, and a way to make writes fail.
 * ScratchDir gets its path from make_scratch_directory and goes through spit and slurp for its
 * contents, so a file that cannot be opened reads as empty. Both destructors put things back when
 * the scope ends. FileSizeLimit changes state of the whole process, so limits that overlap must
 * end in reverse order.
 */
#include "tavrelo/testing/scratch_dir.hpp"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

namespace tavrelo::testing {

std::filesystem::path make_scratch_directory(std::string_view prefix) {
#ifdef _WIN32
    // No mkdtemp: a random suffix, and create_directory refuses a name
    // another run already took.
    std::random_device entropy;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                          (std::string(prefix) + "-" + std::to_string(entropy()));
        // False means a directory of that name is already there, so another suffix is drawn; other
        // errors throw at once.
        if (std::filesystem::create_directory(dir))
            return dir;
    }
    throw std::runtime_error("no scratch directory for " + std::string(prefix));
#else
    // mkdtemp overwrites the X's in place, so it needs a writable string, which then holds the
    // real name.
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    return pattern;
#endif
}

ScratchDir::ScratchDir(std::string_view prefix) : path_(make_scratch_directory(prefix)) {}

ScratchDir::~ScratchDir() {
    // With an error code, a failed removal cannot throw out of the destructor and end the process.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path ScratchDir::write(const std::string& name, std::string_view content) const {
    const std::filesystem::path file = path_ / name;
    spit(file, content);
    return file;
}

std::string ScratchDir::read(const std::string& name) const {
    return slurp(path_ / name);
}

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void spit(const std::filesystem::path& path, std::string_view text) {
    // The temporary stream closes at the end of this statement, so the bytes are handed over
    // before a caller reads the file.
    std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // On failure `ec` is set and the iterator equals the end, so a missing directory gives no
    // names.
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

#ifndef _WIN32
FileSizeLimit::FileSizeLimit(rlim_t bytes) {
    // Past the limit the kernel would also send SIGXFSZ, which ends the
    // process; ignored, the write just fails.
    saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    // Only the soft limit drops; the hard one stays, so the destructor may raise it again without
    // special rights.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    // Restored after the limit: the other way round, an oversized write in between could still end
    // the process.
    std::signal(SIGXFSZ, saved_handler_);
}
#endif

}  // namespace tavrelo::testing
