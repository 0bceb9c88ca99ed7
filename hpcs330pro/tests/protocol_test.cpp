/*
 * Runs the driver against a scripted device whose answers each test chooses, and checks the
 * commands sent, the time spent and the error text. Opening the driver exercises the heartbeat and
 * wake attempts, and a measurement then goes through start, status polls and one result request.
 * The script answers on the device's thread while the test changes it from its own. Durations are
 * read from the shared test clock, so they can be compared with sums of the protocol's waits.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "hpcs330pro/frame_builder.hpp"
#include "hpcs330pro/hpcs330pro.hpp"
#include "scripted_device.hpp"
#include "test_clock.hpp"

namespace hpcs {
namespace {

using testing::ScriptedDevice;

// The command is the second byte of a request, which is why the script and the tests look at r[1].
constexpr std::uint8_t kHeartbeatCmd = 0xED;
constexpr std::uint8_t kWakeCmd = 0x25;
constexpr std::uint8_t kStartCmd = 0x0E;
constexpr std::uint8_t kStatusCmd = 0x03;
constexpr std::uint8_t kResultCmd = 0x13;

const std::string kHeartbeatMessage =
    "прибор не отвечает на heartbeat — вероятно, уснул или занят приложением телефона. "
    "Разбудите кнопкой и повторите.";
const std::string kStartMessage =
    "прибор молчит (старт замера) — уснул глубже, чем будит протокол: нажмите кнопку на корпусе "
    "или переподключите USB";

Bytes pro_frame() {
    return build_frame(synthetic_fields());
}

// The first argument is taken by value, so the caller's bytes stay unchanged.
Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A device whose behaviour the test sets before and between operations.
struct Script {
    // Atomic because the test thread writes these while the device thread reads them. The result
    // bytes below are not, so a test sets them before it opens the driver.
    std::atomic<int> wakes_needed{0};
    std::atomic<bool> never_wakes{false};
    std::atomic<int> ignored_starts{0};
    std::atomic<bool> never_finishes{false};
    Bytes result = pro_frame();
    int wakes_seen = 0;  // device thread only

    // Returns the device's answer to one request. An acknowledgement is the request echoed back,
    // and empty bytes mean silence.
    Bytes reply(const Bytes& r) {
        switch (r[1]) {
            case kHeartbeatCmd:
                // wakes_seen is never reset, so a device that has woken stays awake for later
                // connections.
                return !never_wakes && wakes_seen >= wakes_needed ? r : Bytes{};
            case kWakeCmd:
                ++wakes_seen;
                return r;
            case kStartCmd:
                if (ignored_starts > 0) {
                    --ignored_starts;
                    return {};
                }
                return r;
            case kStatusCmd:
                // The last byte is the state the driver polls for: 1 means finished, 0 means still
                // measuring.
                return {0x8C, 0x03, 0x00, static_cast<std::uint8_t>(never_finishes ? 0 : 1)};
            case kResultCmd:
                return result;
            default:
                return {};
        }
    }
};

// Script, clock and device for one test. The order matters: members are initialised from top to
// bottom, and the device's callback copies the script pointer. That copy also keeps the script
// alive as long as the callback exists.
struct Rig {
    std::shared_ptr<Script> script = std::make_shared<Script>();
    std::shared_ptr<ScaledClock> clock = testing::test_clock();
    ScriptedDevice device{[s = script](const Bytes& r) { return s->reply(r); }};
};

// Catches the base class Error, so the silent start, the timeout and the broken frames all come
// back as text. A success gives "no error".
std::string measure_error(HPCS330Pro& driver, double timeout_s = 120.0) {
    try {
        (void)driver.measure(1, timeout_s);
    } catch (const Error& e) {
        return e.what();
    }
    return "no error";
}

TEST(Wake, DeviceWakingAfterThreeWakeCommands) {
    Rig rig;
    rig.script->wakes_needed = 3;
    HPCS330Pro driver(rig.device.path(), rig.clock);
    EXPECT_EQ(rig.device.count(kWakeCmd), 3U);
    // attempt 1: 2.4 s; attempts 2 and 3: 3.7 s each; attempt 4 up to the
    // heartbeat after its wake command: 0.9 + 0.5 + 0.5 + 0.3 + 0.5
    EXPECT_NEAR(rig.clock->now(), 2.4 + 2 * 3.7 + 2.7, 1e-9);
}

TEST(Wake, SilentDeviceIsGivenUpAndThePortReleased) {
    Rig rig;
    rig.script->never_wakes = true;
    try {
        HPCS330Pro driver(rig.device.path(), rig.clock);
        FAIL();
    } catch (const DeviceAsleepError& e) {
        EXPECT_EQ(e.what(), kHeartbeatMessage);
    }
    EXPECT_EQ(rig.device.count(kWakeCmd), 3U);
    EXPECT_EQ(rig.device.count(kHeartbeatCmd), 7U);  // one, then two per later attempt
    EXPECT_NEAR(rig.clock->now(), 13.5, 1e-9);

    rig.script->never_wakes = false;
    // Opening the same path succeeds only if the failed constructor has released the port.
    HPCS330Pro again(rig.device.path(), rig.clock);  // not left busy
}

TEST(Measure, HeadedFrameDecodes) {
    Rig rig;
    HPCS330Pro driver(rig.device.path(), rig.clock);
    const double begin = rig.clock->now();
    const MeasureResult result = driver.measure();
    EXPECT_EQ(result.frame, rig.script->result);
    EXPECT_EQ(result.record.points, 671);
    // Peak at index 80: 380 + 80 x 620/670 = 454.0299, rounded to 454.03.
    EXPECT_EQ(result.record.peak_nm, 454.03);
    EXPECT_EQ(rig.device.count(kResultCmd), 1U);
    // 0.5 s start, one 0.25 s status poll, then the frame within a poll or two
    EXPECT_LT(rig.clock->now() - begin, 0.75 + 0.2);
    // Nothing may remain in the receive buffer, where the next exchange could take it for its own
    // reply.
    EXPECT_EQ(driver._rx_size(), 0U);
}

TEST(Measure, StartAnsweredOnTheThirdTry) {
    Rig rig;
    HPCS330Pro driver(rig.device.path(), rig.clock);
    rig.script->ignored_starts = 2;
    // Leaves out the heartbeats sent while connecting, so that the list below starts with the
    // measurement.
    const std::size_t requests_before = rig.device.requests().size();
    const double begin = rig.clock->now();
    (void)driver.measure();
    const auto all = rig.device.requests();
    std::vector<std::uint8_t> commands;
    for (std::size_t i = requests_before; i < all.size(); ++i) {
        commands.push_back(all[i][1]);
    }
    EXPECT_EQ(commands, (std::vector<std::uint8_t>{kStartCmd, kWakeCmd, kStartCmd, kWakeCmd,
                                                   kStartCmd, kStatusCmd, kResultCmd}));
    // two rounds of start + wake + 0.8 s pause, the answered start, one poll
    EXPECT_GE(rig.clock->now() - begin, 2 * 1.8 + 0.5 + 0.25);
}

TEST(Measure, ThreeSilentStartsLeaveThePortOpen) {
    Rig rig;
    HPCS330Pro driver(rig.device.path(), rig.clock);
    rig.script->ignored_starts = 3;
    const double begin = rig.clock->now();
    EXPECT_EQ(measure_error(driver), kStartMessage);
    // Each silent round takes 0.5 s for the start, 0.5 s for the wake command and a 0.8 s pause.
    // The pause follows the third round too, which makes 5.4 s.
    EXPECT_NEAR(rig.clock->now() - begin, 3 * 1.8, 1e-9);
    EXPECT_EQ(rig.device.count(kWakeCmd), 3U);
    EXPECT_EQ(rig.device.count(kStatusCmd), 0U);
    // The script has used up its three ignored starts, so the same driver, without reopening, now
    // gets an answer.
    EXPECT_EQ(driver.measure().record.points, 671);  // the next one works
}

TEST(Measure, StatusNeverFinishedTimesOut) {
    Rig rig;
    HPCS330Pro driver(rig.device.path(), rig.clock);
    rig.script->never_finishes = true;
    EXPECT_EQ(measure_error(driver, 2.0), "замер не завершился вовремя");
    EXPECT_EQ(rig.device.count(kStatusCmd), 8U);  // 2.0 s / 0.25 s, checked before each poll
    EXPECT_EQ(rig.device.count(kResultCmd), 0U);
    rig.script->never_finishes = false;
    EXPECT_EQ(measure_error(driver, 2.0), "no error");  // still usable
}

// The length is the big-endian number in bytes 2 and 3 and does not count the four header bytes:
// 0C 04 is 3076, giving a 3080-byte frame. Lengths from 512 to 8192 are accepted, both limits
// included, and 01 FF (511) and 20 01 (8193) fall just outside.
TEST(Measure, ResultReplies) {
    const Bytes frame = pro_frame();
    const Bytes payload_3076(frame.begin() + 4, frame.end());
    // 2828 is the 2832-byte UV frame without its header. Without a length to read, the driver
    // expects 3076 bytes, so this reply ends as an unfinished frame.
    const Bytes payload_2828(payload_3076.begin(), payload_3076.begin() + 2828);
    struct Case {
        const char* label;
        Bytes reply;
        std::string error;  // empty: the measurement succeeds
        std::size_t frame_size;
    };
    const Case cases[] = {
        {"length_511", {0x8C, 0x13, 0x01, 0xFF}, "некорректная длина кадра: 511", 0},
        {"length_8193", {0x8C, 0x13, 0x20, 0x01}, "некорректная длина кадра: 8193", 0},
        {"length_512", concat({0x8C, 0x13, 0x02, 0x00}, Bytes(512, 0x10)), "", 516},
        {"length_8192", concat({0x8C, 0x13, 0x20, 0x00}, Bytes(8192, 0x10)), "", 8196},
        {"bytes_beyond_frame", concat(frame, {1, 2, 3}), "", 3080},
        {"stops_at_1000", Bytes(frame.begin(), frame.begin() + 1000),
         "кадр не дочитался: 1000/3080", 0},
        {"headerless_pro", payload_3076, "", 3080},
        {"headerless_uv", payload_2828, "кадр (без заголовка) не дочитался: 2828/3076", 0},
        {"nothing", {}, "неожиданный ответ на запрос результата: пусто", 0},
        {"other", {0x00, 0x01, 0x02, 0x03}, "неожиданный ответ на запрос результата: 00010203", 0},
        {"header_start_only", {0x8C, 0x13}, "неожиданный ответ на запрос результата: 8c13", 0},
        {"three_bytes", {0x8C, 0x13, 0x0C}, "неожиданный ответ на запрос результата: 8c130c", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Rig rig;
        rig.script->result = c.reply;
        HPCS330Pro driver(rig.device.path(), rig.clock);
        if (c.error.empty()) {
            const MeasureResult result = driver.measure();
            EXPECT_EQ(result.frame.size(), c.frame_size);
            // Covers two replies: the one with three extra bytes, which must be dropped, and the
            // headerless one.
            if (c.frame_size == 3080) {
                EXPECT_EQ(result.frame, frame);  // header rebuilt as 8C 13 0C 04
            }
        } else {
            EXPECT_EQ(measure_error(driver), c.error);
        }
        EXPECT_EQ(rig.device.count(kResultCmd), 1U);  // never repeated
    }
}

// One thread sends heartbeats without pause while the other measures three times. The device's log
// must then show no heartbeat between a start and its result request, so a measurement has to hold
// the port for the whole sequence, not for single exchanges.
TEST(Measure, NoExchangeFromAnotherThreadFallsInsideAMeasurement) {
    Rig rig;
    HPCS330Pro driver(rig.device.path(), rig.clock);
    rig.device.requests();
    std::atomic<bool> done{false};
    std::thread pinger([&] {
        while (!done) {
            driver.ping();
        }
    });
    for (int i = 0; i < 3; ++i) {
        (void)driver.measure();
    }
    // The thread must be joined before the driver it uses is destroyed, and the log is complete
    // only after that.
    done = true;
    pinger.join();

    bool inside = false;
    for (const Bytes& r : rig.device.requests()) {
        if (r[1] == kStartCmd) {
            inside = true;
        } else if (r[1] == kResultCmd) {
            inside = false;
        } else if (r[1] == kHeartbeatCmd) {
            EXPECT_FALSE(inside) << "heartbeat between start and result request";
        }
    }
}

}  // namespace
}  // namespace hpcs
