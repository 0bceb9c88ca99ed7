#include "tavrelo/mqtt_link/self_check.hpp"

#include <regex>

#include <gtest/gtest.h>

namespace tavrelo::mqtt_link {
namespace {

TEST(SelfCheck, PassesWithoutNetworkAndNamesTheLibraryVersion) {
    EXPECT_NO_THROW(self_check());
    EXPECT_TRUE(std::regex_match(library_version(), std::regex(R"([1-9]\d*\.\d+\.\d+)")))
        << library_version();
}

}  // namespace
}  // namespace tavrelo::mqtt_link
