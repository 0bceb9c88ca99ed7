// The serial ports as Windows lists them, under Wine: the registry key a
// USB CDC driver fills (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM) written here
// as the driver would, then read by the screen's list, the connection's
// presence check and the driver's candidates.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "hpcs330pro/errors.hpp"
#include "hpcs330pro/hpcs330pro.hpp"
#include "hpcs330pro/port_candidates.hpp"
#include "tavrelo/spectrometer_dev/port_list.hpp"
#include "tavrelo/spectrometer_dev/spectrometer.hpp"

namespace tavrelo {
namespace {

// While alive, SERIALCOMM lists exactly `ports`; what was there comes back.
class SerialComm {
  public:
    // Opens the key, or creates it as a volatile one that does not survive a restart, then moves
    // the existing values into saved_ before writing the test's own. Each port gets a value name
    // built from its own name, so two ports never overwrite each other.
    explicit SerialComm(const std::vector<std::string>& ports) {
        ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr,
                          REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
        // values() returns a finished copy, so deleting here can't shift the indices of an
        // enumeration still in progress.
        for (auto& [name, data] : values()) {
            saved_.emplace_back(name, data);
            ::RegDeleteValueA(key_, name.c_str());
        }
        for (const std::string& port : ports)
            set("\\Device\\TavreloTest" + port, port);
    }
    // The test's values go first and the saved ones return after them, leaving the key as it was
    // found; the handle is closed last because both steps use it.
    ~SerialComm() {
        for (auto& [name, data] : values())
            ::RegDeleteValueA(key_, name.c_str());
        for (const auto& [name, data] : saved_)
            set(name, data);
        ::RegCloseKey(key_);
    }
    // A copy would share the handle, and both destructors would restore the values and close it.
    SerialComm(const SerialComm&) = delete;
    SerialComm& operator=(const SerialComm&) = delete;

  private:
    std::vector<std::pair<std::string, std::string>> values() const {
        std::vector<std::pair<std::string, std::string>> found;
        for (DWORD i = 0;; ++i) {
            char name[256];
            // Both sizes are set afresh on each pass, because the call replaces them with the
            // lengths it found.
            DWORD name_size = sizeof name;
            char data[256];
            // One byte is held back for the terminator written below, so data_size can't index
            // past the buffer.
            DWORD data_size = sizeof data - 1;
            DWORD type = 0;
            if (::RegEnumValueA(key_, i, name, &name_size, nullptr, &type,
                                reinterpret_cast<BYTE*>(data), &data_size) != ERROR_SUCCESS)
                break;
            // Registry strings may be stored without a terminator, so one is added after the bytes
            // read.
            data[data_size] = '\0';
            found.emplace_back(name, data);
        }
        return found;
    }
    // The size of a REG_SZ value includes its terminator: "COM10" is written as 6 bytes.
    void set(const std::string& name, const std::string& data) {
        ::RegSetValueExA(key_, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                         static_cast<DWORD>(data.size() + 1));
    }

    HKEY key_ = nullptr;
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST(WindowsPorts, TheScreensListSortsTheNamesAsPlainStrings) {
    // Must be a named object: a temporary would restore the key before the list is read.
    const SerialComm ports({"COM3", "COM10"});
    EXPECT_EQ(list_ports(),
              (std::vector<std::string>{std::string(kFakeDeviceLabel), "COM10", "COM3"}));
    // The driver keeps the registry's order; both are there.
    const std::vector<std::string> candidates = hpcs::port_candidates();
    EXPECT_EQ(candidates.size(), 2U);
    for (const char* port : {"COM3", "COM10"})
        EXPECT_NE(std::find(candidates.begin(), candidates.end(), port), candidates.end());
}

TEST(WindowsPorts, APortIsPresentWhileTheSystemListsIt) {
    const SerialComm ports({"COM7"});
    // Taken once while the key holds only COM7, then handed to each check as the system's answer.
    const auto enumerated = enumerate_serial_ports();
    ASSERT_TRUE(enumerated.has_value());
    EXPECT_TRUE(port_present("COM7", hpcs::PortSystem::Windows, enumerated));
    EXPECT_FALSE(port_present("COM8", hpcs::PortSystem::Windows, enumerated));
    EXPECT_FALSE(port_present("", hpcs::PortSystem::Windows, enumerated));
}

TEST(WindowsPorts, NoPortAtAllIsTheNotFoundError) {
    const SerialComm none({});
    EXPECT_EQ(list_ports(), std::vector<std::string>{std::string(kFakeDeviceLabel)});
    try {
        // Without a port name the driver looks for one itself; with the key empty the constructor
        // has to throw, and reaching the next line is the failure.
        hpcs::HPCS330Pro driver;
        FAIL() << "opened " << driver.port();
    } catch (const hpcs::PortNotFoundError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "не найден последовательный порт прибора (macOS: /dev/cu.usbmodem*, Linux: "
                  "/dev/ttyACM*, Windows: COM*) — прибор подключён?");
    }
}

}  // namespace
}  // namespace tavrelo
