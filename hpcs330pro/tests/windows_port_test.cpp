// The driver's Windows transport under Wine against the device emulator,
// whose pseudo-terminal the wrapper maps to the COM port named by
// TAVRELO_TEST_COM_PORT (cmake/testbed/with-wine-com-port.sh). What only
// Windows has: the COM name, the exclusive open, DTR and RTS refused by a
// port without modem lines. The registry's list of ports is tried with the
// screen's list (agent/spectrometer_dev).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "hpcs330pro/errors.hpp"
#include "hpcs330pro/hpcs330pro.hpp"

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

}  // namespace
}  // namespace hpcs
