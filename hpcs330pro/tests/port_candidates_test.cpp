/*
 * Checks how names from /dev become a sorted list of full port paths, with prefixes that depend on
 * the system. The filter gets its names as an argument, so both systems are tested on either one.
 * The last two tests use the real machine: the port lookup and the library's self-check.
 */
#include <gtest/gtest.h>

#include "hpcs330pro/port_candidates.hpp"

namespace hpcs {
namespace {

using Names = std::vector<std::string>;

// Sorting compares characters, not numbers, so ttyACM10 comes before ttyACM2.
TEST(PortCandidates, FilteredAndSortedAsPlainStrings) {
    struct Case {
        const char* label;
        PortSystem system;
        Names entries;
        Names expected;
    };
    const Case cases[] = {
        {"linux_acm_before_usb",
         PortSystem::Linux,
         {"ttyUSB0", "ttyACM1", "ttyS0", "ttyACM0", "null"},
         {"/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyUSB0"}},
        {"linux_code_point_order",
         PortSystem::Linux,
         {"ttyACM2", "ttyACM10"},
         {"/dev/ttyACM10", "/dev/ttyACM2"}},
        {"linux_bare_prefix_matches", PortSystem::Linux, {"ttyACM", "ttyAC"}, {"/dev/ttyACM"}},
        {"macos_only_usbmodem",
         PortSystem::MacOS,
         {"cu.usbserial-A1", "cu.usbmodem1101", "cu.Bluetooth-Incoming-Port", "ttyACM0"},
         {"/dev/cu.usbmodem1101"}},
        {"macos_usbserial_alone", PortSystem::MacOS, {"cu.usbserial"}, {}},
        {"nothing", PortSystem::Linux, {"sda", "tty0"}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(candidates_from_dev_entries(c.entries, c.system), c.expected) << c.label;
    }
}

// The ports differ from machine to machine, so the two functions are compared with each other.
// With no candidate the result is an empty string.
TEST(PortCandidates, FindPortIsTheFirstCandidate) {
    const Names all = port_candidates();
    EXPECT_EQ(find_port(), all.empty() ? std::string() : all.front());
}

}  // namespace
}  // namespace hpcs

#include "hpcs330pro/self_check.hpp"

namespace hpcs {
namespace {

TEST(SelfCheck, PassesOnThisMachine) {
    EXPECT_NO_THROW(self_check());
}

}  // namespace
}  // namespace hpcs
