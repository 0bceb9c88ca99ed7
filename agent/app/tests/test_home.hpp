/*
 * Gives each test a scratch directory of its own, held by the fixture, and a way to read files
 * from it.
 */
#pragma once
#include <gtest/gtest.h>

#include "tavrelo/testing/scratch_dir.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace tavrelo::app::testing {

class TempHome : public ::testing::Test {
  protected:
    // `home` is empty until this runs, so an overriding SetUp() calls it first.
    void SetUp() override { home = scratch_.path(); }

    std::string read(const char* name) const { return scratch_.read(name); }

    std::filesystem::path home;

  private:
    tavrelo::testing::ScratchDir scratch_{"tavrelo-app"};
};

}  // namespace tavrelo::app::testing
