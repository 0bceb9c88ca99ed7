#pragma once
// Test support shared by every test binary: a scratch directory of its own
// per test, whole-file reads and writes, and a simulated full disk.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace tavrelo::testing {

// A new, empty directory under the system's temporary directory, named
// "{prefix}-XXXXXX" with a unique suffix; throws when none can be made.
std::filesystem::path make_scratch_directory(std::string_view prefix);

// A scratch directory removed with everything in it when the owner goes.
class ScratchDir {
  public:
    explicit ScratchDir(std::string_view prefix = "tavrelo-test");
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes `content` to `name` inside the directory; returns its path.
    std::filesystem::path write(const std::string& name, std::string_view content) const;
    std::string read(const std::string& name) const;

  private:
    std::filesystem::path path_;
};

// The whole file, or "" when it cannot be read.
std::string slurp(const std::filesystem::path& path);
void spit(const std::filesystem::path& path, std::string_view text);
// The names of the entries of `dir`, sorted (none when it is missing).
std::vector<std::string> names_in(const std::filesystem::path& dir);

#ifndef _WIN32
// While alive, this process cannot make any file larger than `bytes`: a
// write beyond fails with EFBIG, as on a full disk, whatever the user's
// rights (root ignores read-only directories, not this limit).
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    void (*saved_handler_)(int) = nullptr;
};
#endif

}  // namespace tavrelo::testing
