// The driver's Windows transport under Wine against the device emulator,
// whose pseudo-terminal the wrapper maps to the COM port named by
// TAVRELO_TEST_COM_PORT (cmake/testbed/with-wine-com-port.sh). What only
// Windows has: the COM name, the exclusive open, DTR and RTS refused by a
// port without modem lines, the registry's list of serial ports.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "hpcs330pro/errors.hpp"
#include "hpcs330pro/hpcs330pro.hpp"
#include "hpcs330pro/port_candidates.hpp"

namespace hpcs {
namespace {

std::string test_port() {
    const char* port = std::getenv("TAVRELO_TEST_COM_PORT");
    return port != nullptr ? port : "";
}

class WindowsPort : public ::testing::Test {
  protected:
    void SetUp() override {
        port = test_port();
        ASSERT_FALSE(port.empty()) << "run through with-wine-com-port.sh";
    }
    std::string port;
};

// Open at 115200 8N1, the wake procedure (DTR/RTS refused by the
// pseudo-terminal, as on Linux, without stopping it), a whole measurement
// through reads with the 0 time-out.
TEST_F(WindowsPort, MeasuresThroughTheComName) {
    HPCS330Pro driver(port);
    EXPECT_EQ(driver.port(), port);
    EXPECT_TRUE(driver.ping());
    const MeasureResult result = driver.measure();
    EXPECT_EQ(result.frame.size(), 3080U);
    EXPECT_EQ(result.record.points, 671);
    EXPECT_EQ(result.record.fw_version, 2008);
    EXPECT_EQ(result.record.spectrum_nm.front(), 380.0);
    EXPECT_EQ(result.record.spectrum_nm.back(), 1000.0);
    driver.close();
    // Released: the port opens again.
    HPCS330Pro again(port);
    EXPECT_TRUE(again.ping());
}

// Wine's wineserver does not apply the share mode to COM devices: two
// processes both opened COM7 there, and one read the other's replies.
bool under_wine() {
    const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST_F(WindowsPort, ASecondOpenFindsThePortBusy) {
    if (under_wine())
        GTEST_SKIP() << "Wine does not enforce exclusive access to COM ports";
    HPCS330Pro holder(port);
    try {
        HPCS330Pro second(port);
        FAIL() << "the port was opened twice";
    } catch (const DeviceBusyError& e) {
        EXPECT_EQ(std::string(e.what()), "порт " + port +
                                             " занят другим процессом — закройте второе окно "
                                             "приложения и повторите");
    }
    EXPECT_TRUE(holder.ping()) << "the holder keeps working";
}

TEST_F(WindowsPort, AMissingPortIsTheSystemsError) {
    EXPECT_THROW(HPCS330Pro driver("COM199"), IoError);
}

// The ports a USB CDC driver lists under SERIALCOMM, as the registry
// enumerates them (the driver keeps that order; the agent's list sorts).
TEST(WindowsPortList, CandidatesAreTheRegistrysSerialPorts) {
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr,
                                REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::string names[] = {"COM3", "COM10"};
    for (const std::string& name : names) {
        const std::string value = "\\Device\\TavreloTest" + name;
        ASSERT_EQ(::RegSetValueExA(key, value.c_str(), 0, REG_SZ,
                                   reinterpret_cast<const BYTE*>(name.c_str()),
                                   static_cast<DWORD>(name.size() + 1)),
                  ERROR_SUCCESS);
    }
    const std::vector<std::string> found = port_candidates();
    for (const std::string& name : names) {
        const std::string value = "\\Device\\TavreloTest" + name;
        ::RegDeleteValueA(key, value.c_str());
    }
    ::RegCloseKey(key);
    for (const std::string& name : names)
        EXPECT_NE(std::find(found.begin(), found.end(), name), found.end()) << name;
    EXPECT_EQ(find_port(), found.front());
}

}  // namespace
}  // namespace hpcs
