/*
 * Gives a gtest test an empty directory under the system temp directory and removes it, contents
 * included, when the object is destroyed.
 */
#pragma once
// A scratch directory per test for small fixture files.
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <unistd.h>

#include <gtest/gtest.h>

namespace lightcalc::testing {

class ScratchDir {
  public:
    ScratchDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Two objects in one test of one process get the same path, so constructing the second
        // empties the first.
        std::string name = std::string("lightcalc-") + info->test_suite_name() + "-" +
                           info->name() + "-" + std::to_string(::getpid());
        // Parameterised tests have '/' in their names, which would otherwise nest directories.
        for (char& c : name) {
            if (c == '/') {
                c = '_';
            }
        }
        path_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::filesystem::path write(const std::string& name, std::string_view content) const {
        const auto file = path_ / name;
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace lightcalc::testing
