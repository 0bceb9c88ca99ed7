#pragma once
// Test support: a fresh agent home directory per test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace tavrelo::config::testing {

inline std::filesystem::path make_temp_home() {
    std::random_device rd;
    auto dir = std::filesystem::temp_directory_path() / ("tavrelo-home-" + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void spit(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class TempHome : public ::testing::Test {
  protected:
    void SetUp() override { home = make_temp_home(); }
    void TearDown() override { std::filesystem::remove_all(home); }
    std::filesystem::path home;
};

}  // namespace tavrelo::config::testing
