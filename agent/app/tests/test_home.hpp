#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace tavrelo::app::testing {

class TempHome : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device rd;
        home = std::filesystem::temp_directory_path() / ("tavrelo-app-" + std::to_string(rd()));
        std::filesystem::create_directories(home);
    }
    void TearDown() override { std::filesystem::remove_all(home); }

    std::string read(const char* name) const {
        std::ifstream in(home / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path home;
};

}  // namespace tavrelo::app::testing
