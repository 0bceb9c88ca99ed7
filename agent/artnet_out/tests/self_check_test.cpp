/*
 * Runs the self checks of both libraries and fails if either throws.
 */
#include <gtest/gtest.h>

#include <artnet/self_check.hpp>

#include "tavrelo/artnet_out/self_check.hpp"

TEST(SelfCheck, BothLibrariesPassTheirOwnChecks) {
    EXPECT_NO_THROW(artnet::self_check());
    EXPECT_NO_THROW(tavrelo::artnet_out::self_check());
}
