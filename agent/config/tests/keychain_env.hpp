#pragma once
// Test support: a fresh agent home directory per test.
#include <gtest/gtest.h>

#include "tavrelo/testing/scratch_dir.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace tavrelo::config::testing {

using tavrelo::testing::slurp;
using tavrelo::testing::spit;

class TempHome : public ::testing::Test {
  protected:
    void SetUp() override { home = scratch_.path(); }
    std::filesystem::path home;

  private:
    tavrelo::testing::ScratchDir scratch_{"tavrelo-home"};
};

}  // namespace tavrelo::config::testing
