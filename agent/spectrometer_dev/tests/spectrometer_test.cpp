// The connection against the emulated device through the real POSIX
// transport. A scaled clock keeps the driver's fixed waits short; one test
// runs on the system clock to keep the real timings honest.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <hpcs_emulator/emulator.hpp>

#include "tavrelo/spectrometer_dev/port_list.hpp"
#include "tavrelo/spectrometer_dev/spectrometer.hpp"

namespace tavrelo {
namespace {

using namespace std::chrono_literals;

// 10 % of every driver wait really passes: a 0.5 s exchange takes 50 ms,
// ample for a pty round trip of microseconds.
std::shared_ptr<hpcs::Clock> fast_clock() {
    return std::make_shared<hpcs::ScaledClock>(0.1);
}

// Runs the action and returns the text of what it threw. The marker for no exception differs from
// the expected messages, so a call that wrongly succeeds shows up as a readable mismatch. Only
// std::exception and its descendants are caught; anything else ends the test.
std::string error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

const char* const kNotConnected = "спектрометр не подключён";

TEST(Spectrometer, SimulatedDeviceLifecycle) {
    Spectrometer spec;
    EXPECT_FALSE(spec.connected());
    EXPECT_FALSE(spec.probe());
    EXPECT_FALSE(spec.last_info().has_value());
    // Measuring without a device throws; the same text is expected again after the disconnect
    // below.
    EXPECT_EQ(error_of([&] { spec.measure(); }), kNotConnected);

    const SpectrometerDevice device = spec.connect("Fake-устройство (без железа)");
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<FakeHPCS330Pro>>(device));
    EXPECT_TRUE(spec.connected());
    EXPECT_EQ(spec.port(), "Fake-устройство (без железа)");
    EXPECT_TRUE(spec.probe());
    EXPECT_EQ(spec.last_info()->dump(), R"({"device":"FAKE-330Pro","fw_version":9999})");

    const SpectrumLists lists = spec.measure();
    // These sizes are asserted, not just expected, because the lines below index element 73 and
    // must not run on shorter lists.
    ASSERT_EQ(lists.nm.size(), 621U);
    ASSERT_EQ(lists.values.size(), 621U);
    // The grid runs from 380 to 1000 nm in 1 nm steps, which makes 621 points; index 73 is 380 +
    // 73 = 453 nm, the peak that the info reports.
    EXPECT_EQ(lists.nm[73], 453.0);
    EXPECT_EQ(lists.values[73], 1.0);
    // Comparing the dumped text pins the order of the keys as well as their values. The
    // measurement keeps the two fields known since the connect and adds four.
    EXPECT_EQ(spec.last_info()->dump(),
              R"({"device":"FAKE-330Pro","fw_version":9999,"start_wave_nm":380.0,)"
              R"("end_wave_nm":1000.0,"points":621,"peak_nm":453.0})");
    EXPECT_EQ(lists.info, *spec.last_info()) << "the facts come with their own measurement";

    spec.disconnect();
    spec.disconnect();  // twice is harmless
    EXPECT_FALSE(spec.connected());
    EXPECT_FALSE(spec.port().has_value());
    EXPECT_FALSE(spec.probe());
    EXPECT_TRUE(spec.last_info().has_value());  // outlives the disconnect
    EXPECT_EQ(error_of([&] { spec.measure(); }), kNotConnected);
}

TEST(Spectrometer, RealDeviceNamesItselfAtTheFirstMeasurement) {
    struct Case {
        hpcs_emu::Model model;
        const char* name;
        int fw;
        double start, end;
        std::size_t points;
    };
    // Both models are reached through the same driver type. They differ in the name, firmware,
    // range and point count that arrive with the first measurement.
    for (const Case& c : {Case{hpcs_emu::Model::Pro330, "HPCS330Pro", 2008, 380.0, 1000.0, 671},
                          Case{hpcs_emu::Model::UV330, "HPCS330UV", 2010, 230.0, 450.0, 609}}) {
        SCOPED_TRACE(c.name);
        hpcs_emu::Options o;
        o.model = c.model;
        // Declared before the connection, so it is destroyed after it and the pty outlives the
        // driver that has it open.
        hpcs_emu::Emulator emu(o);
        Spectrometer spec(fast_clock());
        const SpectrometerDevice device = spec.connect(emu.slave_path());
        ASSERT_TRUE(std::holds_alternative<std::shared_ptr<hpcs::HPCS330Pro>>(device));
        EXPECT_EQ(spec.port(), emu.slave_path());
        // Until a measurement has run, the info holds a general name and a null firmware, even for
        // the UV model.
        EXPECT_EQ(spec.last_info()->dump(), R"({"device":"HPCS-330Pro","fw_version":null})");

        const SpectrumLists lists = spec.measure();
        EXPECT_EQ(lists.nm.size(), c.points);
        EXPECT_EQ(lists.values.size(), c.points);
        EXPECT_EQ(lists.nm.front(), c.start);
        EXPECT_EQ(lists.nm.back(), c.end);
        const json::Json info = *spec.last_info();
        EXPECT_EQ(info["device"], c.name);
        EXPECT_EQ(info["fw_version"], c.fw);
        EXPECT_EQ(info["start_wave_nm"], c.start);
        EXPECT_EQ(info["end_wave_nm"], c.end);
        EXPECT_EQ(info["points"], c.points);
        EXPECT_TRUE(info["peak_nm"].is_number_float());
        // Device, firmware, two range ends, points and peak make six; a field added to the info
        // has to be added here too.
        EXPECT_EQ(info.size(), 6U);
        EXPECT_EQ(emu.count(hpcs_emu::kResult), 1U);
    }
}

TEST(Spectrometer, ProbeSeesAVanishedPort) {
    // Held by pointer so that the emulator can be destroyed in the middle of the test while the
    // connection stays open.
    auto emu = std::make_unique<hpcs_emu::Emulator>();
    Spectrometer spec(fast_clock());
    spec.connect(emu->slave_path());
    EXPECT_TRUE(spec.probe());
    // The one heartbeat belongs to connect(); the probe before this line added none.
    EXPECT_EQ(emu->count(hpcs_emu::kHeartbeat), 1U);
    const auto before = emu->requests().size();
    EXPECT_TRUE(spec.probe());
    EXPECT_EQ(emu->requests().size(), before);  // probing never talks to the device
    emu.reset();                                // the cable is pulled
    EXPECT_FALSE(spec.probe());
    EXPECT_TRUE(spec.connected());  // the screen decides what to do about it
    spec.disconnect();
}

TEST(Spectrometer, FailedConnectHoldsNothingAndKeepsLastInfo) {
    hpcs_emu::Options asleep;
    asleep.asleep = true;
    hpcs_emu::Emulator emu(asleep);
    Spectrometer spec(fast_clock());
    // Connecting to the simulated device first fills last_info, so the check after the failure can
    // tell a kept value from one that was never set.
    spec.connect("Fake");
    EXPECT_EQ(error_of([&] { spec.connect(emu.slave_path()); }),
              "прибор не отвечает на heartbeat — вероятно, уснул или занят приложением телефона. "
              "Разбудите кнопкой и повторите.");
    // The failed attempt also ends the earlier simulated connection; there is no falling back to
    // it.
    EXPECT_FALSE(spec.connected());
    EXPECT_FALSE(spec.port().has_value());
    EXPECT_EQ((*spec.last_info())["device"], "FAKE-330Pro");
    // The sleeping device is sent three wake requests before connect() gives up.
    EXPECT_EQ(emu.count(hpcs_emu::kWake), 3U);

    // The type and text depend on the system, so only the fact of an exception is checked.
    EXPECT_THROW(spec.connect("/dev/ttyACM-not-here"), std::exception);  // the system's own error
    EXPECT_FALSE(spec.connected());
}

TEST(Spectrometer, SecondConnectionToTheSamePortIsBusy) {
    hpcs_emu::Emulator emu;
    Spectrometer first(fast_clock());
    Spectrometer second(fast_clock());
    first.connect(emu.slave_path());
    // Both connections live in one process, yet the second is refused: the port is held per
    // connection, not per process.
    EXPECT_EQ(error_of([&] { second.connect(emu.slave_path()); }),
              "порт " + emu.slave_path() +
                  " занят другим процессом — закройте второе окно приложения и повторите");
    EXPECT_FALSE(second.connected());
    first.disconnect();
    second.connect(emu.slave_path());  // released by the disconnect
    EXPECT_TRUE(second.connected());
}

TEST(Spectrometer, ReconnectReplacesTheDevice) {
    hpcs_emu::Emulator emu;
    Spectrometer spec(fast_clock());
    spec.connect(emu.slave_path());
    // Connecting again must first release the port, or the new driver would
    // find it busy.
    spec.connect(emu.slave_path());
    EXPECT_TRUE(spec.connected());
    spec.connect("Fake");
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<FakeHPCS330Pro>>(spec.connect("Fake")));
    // A separate connection proves the release, since connect() would throw if the first object
    // still held the port.
    Spectrometer other(fast_clock());
    other.connect(emu.slave_path());  // the port was given back
    EXPECT_TRUE(other.connected());
}

TEST(Spectrometer, MeasurementErrorsPassThroughAndKeepLastInfo) {
    hpcs_emu::Options o;
    // Three unanswered starts are enough to make the first measure() fail; the next call succeeds
    // without a reconnect.
    o.ignored_starts = 3;
    hpcs_emu::Emulator emu(o);
    Spectrometer spec(fast_clock());
    spec.connect(emu.slave_path());
    // A copy taken before the failure, to compare with what last_info returns afterwards.
    const json::Json before = *spec.last_info();
    EXPECT_EQ(error_of([&] { spec.measure(); }),
              "прибор молчит (старт замера) — уснул глубже, чем будит протокол: нажмите кнопку на "
              "корпусе или переподключите USB");
    EXPECT_EQ(*spec.last_info(), before);
    EXPECT_TRUE(spec.connected());
    // The fourth start is answered: the same connection measures.
    EXPECT_EQ(spec.measure().values.size(), 671U);
    EXPECT_EQ((*spec.last_info())["device"], "HPCS330Pro");
}

TEST(Spectrometer, DisconnectDuringAMeasurementKeepsTheDeviceAlive) {
    hpcs_emu::Options o;
    // The measurement can't complete by itself, so the disconnect is sure to arrive while it is
    // still running.
    o.never_finishes = true;
    hpcs_emu::Emulator emu(o);
    Spectrometer spec(fast_clock());
    spec.connect(emu.slave_path());
    // launch::async forces a thread of its own; a deferred task would not start until get(). The
    // future is declared after spec and emu, so on an early return its destructor waits for the
    // thread before the objects the lambda refers to are destroyed.
    auto worker = std::async(std::launch::async, [&] { return error_of([&] { spec.measure(); }); });
    // Wait until the measurement is polling the device.
    for (int i = 0; i < 400 && emu.count(hpcs_emu::kStatus) == 0; ++i) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_GT(emu.count(hpcs_emu::kStatus), 0U);
    spec.disconnect();
    // The bound turns a measurement that ignores the disconnect into a failed assertion here.
    ASSERT_EQ(worker.wait_for(30s), std::future_status::ready);
    const std::string error = worker.get();
    // Which error ends the measurement depends on where the disconnect catches it, so the test
    // asks only for some error with a text.
    EXPECT_NE(error, "(no error)");
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(spec.connected());
}

// The default (system) clock: real reply waits against a real pty.
TEST(Spectrometer, RealTimeConnectAndMeasure) {
    hpcs_emu::Emulator emu;
    Spectrometer spec;
    spec.connect(emu.slave_path());
    const SpectrumLists lists = spec.measure();
    EXPECT_EQ(lists.values.size(), 671U);
    EXPECT_EQ((*spec.last_info())["device"], "HPCS330Pro");
    // The emulator is awake, so a wake request here would mean that connecting or measuring took
    // it for a sleeping device.
    EXPECT_EQ(emu.count(hpcs_emu::kWake), 0U);
}

}  // namespace
}  // namespace tavrelo
