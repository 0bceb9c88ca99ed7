/*
 * Checks how the list of ports on offer is built and how a chosen port is judged present. The
 * building rules are fed literal names, so the macOS, Linux and Windows cases run on one machine,
 * while list_ports and the Linux presence checks read the real file system. The simulated device
 * heads each expected list, with the real ports sorted behind it.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tavrelo/spectrometer_dev/port_list.hpp"
#include "tavrelo/spectrometer_dev/spectrometer.hpp"

namespace tavrelo {
namespace {

using Strings = std::vector<std::string>;
const std::string kLabel(kFakeDeviceLabel);

TEST(PortList, PosixEntriesFromDev) {
    struct Case {
        const char* what;
        hpcs::PortSystem system;
        Strings dev;
        Strings expected;
    };
    // Sorting compares characters, not numbers: ttyACM10 comes before ttyACM2 because '1' is below
    // '2' at the first difference.
    const Case cases[] = {
        {"macOS: modem and usb-serial once each, Bluetooth not",
         hpcs::PortSystem::MacOS,
         {"cu.usbserial-A1", "cu.Bluetooth-Incoming-Port", "cu.usbmodem1101", "tty.usbmodem1101"},
         {kLabel, "/dev/cu.usbmodem1101", "/dev/cu.usbserial-A1"}},
        {"Linux: one ACM node",
         hpcs::PortSystem::Linux,
         {"null", "ttyACM0", "tty0"},
         {kLabel, "/dev/ttyACM0"}},
        {"Linux: code-point order across both families",
         hpcs::PortSystem::Linux,
         {"ttyUSB0", "ttyACM2", "ttyACM10", "ttyS0"},
         {kLabel, "/dev/ttyACM10", "/dev/ttyACM2", "/dev/ttyUSB0"}},
        {"nothing plugged in", hpcs::PortSystem::Linux, {"null", "zero"}, {kLabel}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(port_entries_from_dev(c.dev, c.system), c.expected) << c.what;
    }
}

TEST(PortList, WindowsEntriesFromEnumeration) {
    EXPECT_EQ(port_entries_from_enumeration(Strings{"COM3", "COM10"}),
              (Strings{kLabel, "COM10", "COM3"}));
    // A failed enumeration still offers the simulated device.
    EXPECT_EQ(port_entries_from_enumeration(std::nullopt), Strings{kLabel});
}

TEST(PortList, ThisMachineStartsWithTheSimulatedDevice) {
    const Strings entries = list_ports();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front(), "Fake-устройство (без железа)");
    for (std::size_t i = 1; i < entries.size(); ++i) {
        // rfind with start 0 can match only at the beginning, so 0 means the entry has this
        // prefix.
        EXPECT_EQ(entries[i].rfind("/dev/tty", 0), 0U) << entries[i];
    }
}

TEST(PortList, FakeEntries) {
    for (const char* e : {"Fake-устройство (без железа)", "Fake", "Fake anything"}) {
        EXPECT_TRUE(is_fake_entry(e)) << e;
    }
    // The match is a case-sensitive prefix: "/dev/Fake" fails because the word is not at the
    // start.
    for (const char* e : {"", "fake", "/dev/Fake", "COM3"}) {
        EXPECT_FALSE(is_fake_entry(e)) << e;
    }
}

TEST(PortPresence, Rules) {
    using hpcs::PortSystem;
    const std::optional<Strings> failed;
    const std::optional<Strings> com3{{"COM3"}};
    EXPECT_FALSE(port_present("", PortSystem::Windows, com3));
    // The empty name is refused even here, where a failed enumeration would keep a real name.
    EXPECT_FALSE(port_present("", PortSystem::Windows, failed));
    EXPECT_TRUE(port_present("COM3", PortSystem::Windows, failed));  // enumeration failed: keep it
    EXPECT_TRUE(port_present("COM3", PortSystem::Windows, com3));
    EXPECT_FALSE(port_present("COM4", PortSystem::Windows, com3));
    EXPECT_FALSE(port_present("com3", PortSystem::Windows, com3));  // exactly this name
    EXPECT_TRUE(port_present("/dev/null", PortSystem::Linux));
    EXPECT_FALSE(port_present("/dev/ttyACM-gone-for-good", PortSystem::Linux));
    // /dev/null is not a directory, so this lookup fails differently from a missing name and must
    // still count as absent.
    EXPECT_FALSE(port_present("/dev/null/below-a-file", PortSystem::Linux));
}

TEST(PortPresence, LinkToAVanishedNodeIsGone) {
    // A by-id style link whose device node went away with the cable.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("spectrometer_dev_links_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::create_symlink("/dev/null", dir / "present");
    // The link itself exists, so only a check that follows it to its target reports the port as
    // gone.
    std::filesystem::create_symlink(dir / "no-such-node", dir / "dangling");
    EXPECT_TRUE(port_present((dir / "present").string(), hpcs::PortSystem::Linux));
    EXPECT_FALSE(port_present((dir / "dangling").string(), hpcs::PortSystem::Linux));
    // remove_all deletes the links and not what they point to, so /dev/null stays.
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavrelo
