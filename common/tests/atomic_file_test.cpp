/*
 * Checks that a file is either replaced or created as a whole, or left as it was, with an empty
 * string for success and an error text for failure. Each test works in its own ScratchDir. Where
 * leftovers matter, the directory is listed through names_in, so a forgotten temporary file shows
 * up as an extra name. The failures come from real conditions: a file size limit, a missing parent
 * directory, a name already taken, or a handle held open on Windows.
 */
#include "tavrelo/atomic_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include "tavrelo/testing/scratch_dir.hpp"

namespace tavrelo {
namespace {

using testing::ScratchDir;
using testing::slurp;

// Only the named files: no temporary file may stay behind, whatever happened.
using testing::names_in;

TEST(AtomicFile, ReplacesTheWholeFileAndLeavesNothingElse) {
    const ScratchDir dir;
    const auto target = dir.path() / "agent.json";
    ASSERT_EQ(write_file_atomically(target, "old"), "");
    ASSERT_EQ(write_file_atomically(target, "new, longer content"), "");
    EXPECT_EQ(slurp(target), "new, longer content");
    // Empty content is a valid write and must leave an empty file, not the earlier text.
    ASSERT_EQ(write_file_atomically(target, ""), "");
    EXPECT_EQ(slurp(target), "");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"agent.json"});
}

TEST(AtomicFile, AFailedWriteKeepsTheOldContentAndLeavesNoTemporary) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no per-process file size limit to simulate a full disk with";
#else
    const ScratchDir dir;
    const auto target = dir.path() / "agent.json";
    ASSERT_EQ(write_file_atomically(target, "old"), "");
    {
        // The 24 bytes below cannot fit in 4, so the write fails partway. The block confines the
        // process-wide limit to this one call.
        const testing::FileSizeLimit full_disk(4);
        EXPECT_NE(write_file_atomically(target, "far more than four bytes"), "");
    }
    EXPECT_EQ(slurp(target), "old");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"agent.json"});
#endif
}

TEST(AtomicFile, AMissingDirectoryIsAFailureNotAThrow) {
    const ScratchDir dir;
    EXPECT_NE(write_file_atomically(dir.path() / "no" / "such" / "file", "x"), "");
}

TEST(AtomicFile, CreateNeverReplacesAnExistingFile) {
    const ScratchDir dir;
    const auto target = dir.path() / "spec-20261215-101010.json";
    // Starts as the opposite of the expected answer, so a call that never sets it is caught.
    bool exists = true;
    ASSERT_EQ(create_file_atomically(target, "first", exists), "");
    EXPECT_FALSE(exists);
    EXPECT_NE(create_file_atomically(target, "second", exists), "");
    EXPECT_TRUE(exists);
    EXPECT_EQ(slurp(target), "first");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"spec-20261215-101010.json"});
}

TEST(AtomicFile, CreateInAMissingDirectoryIsNotMistakenForAnExistingFile) {
    const ScratchDir dir;
    // True beforehand, so the check below proves that the call cleared it even though it failed.
    bool exists = true;
    EXPECT_NE(create_file_atomically(dir.path() / "gone" / "f.json", "x", exists), "");
    EXPECT_FALSE(exists);
}

#ifdef _WIN32
// Another program holding the file open without sharing its deletion, as an
// indexer or a scanner does for a moment.
class HeldOpen {
  public:
    explicit HeldOpen(const std::filesystem::path& path)
        : file_(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~HeldOpen() { release(); }
    bool held() const { return file_ != INVALID_HANDLE_VALUE; }
    // Clearing the handle makes a second call harmless: the destructor runs this again after the
    // test's thread has already released the file.
    void release() {
        if (file_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
    }

  private:
    HANDLE file_;
};

TEST(AtomicFile, AReplaceWaitsAMomentForAFileAnotherProgramHoldsOpen) {
    const ScratchDir dir("tavrelo-atomic");
    const auto target = dir.write("agent.json", "old");
    HeldOpen holder(target);
    ASSERT_TRUE(holder.held());
    // Tries a plain replace first. If it succeeds, holding the file open blocks nothing here and
    // the test would prove nothing. If it fails, "probe" stays behind, which is why the last
    // listing expects it.
    if (::MoveFileExW(dir.write("probe", "x").c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING) != 0)
        GTEST_SKIP() << "this Windows (Wine) lets a file held open be replaced";
    // The write below starts while the file is still held, so it can succeed only by trying for
    // longer than these 300 ms.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        holder.release();
    });
    EXPECT_EQ(write_file_atomically(target, "new"), "");
    release.join();
    EXPECT_EQ(slurp(target), "new");

    // Held until the test ends, so the retries must run out.
    HeldOpen for_good(target);
    const auto started = std::chrono::steady_clock::now();
    const std::string error = write_file_atomically(target, "newer");
    EXPECT_NE(error, "") << "a file held for good is a failure, said";
    // The lower bound shows that the writer kept trying before giving up, rather than failing on
    // the first refusal.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(800));
    // Reading still works during the hold, because the handle shares read access.
    EXPECT_EQ(slurp(target), "new");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"agent.json", "probe"}));
}
#endif

}  // namespace
}  // namespace tavrelo
