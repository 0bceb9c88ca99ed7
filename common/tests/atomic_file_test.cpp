#include "tavrelo/atomic_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <string>
#include <vector>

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
    bool exists = true;
    EXPECT_NE(create_file_atomically(dir.path() / "gone" / "f.json", "x", exists), "");
    EXPECT_FALSE(exists);
}

}  // namespace
}  // namespace tavrelo
