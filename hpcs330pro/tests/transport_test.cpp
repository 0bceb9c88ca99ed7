/*
 * Runs the real driver against a ScriptedDevice and checks opening, exclusive access, timing,
 * reply checking, closing and loss of the port. Where a device is needed it is built before the
 * driver, so the driver is destroyed while the pseudo-terminal still exists. Opening already
 * exchanges one heartbeat, so the device scripts answer 8C ED during construction and request
 * counts start at one. Waits inside the driver follow the scaled clock, while eventually() polls
 * in real time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "hpcs330pro/hpcs330pro.hpp"
#include "scripted_device.hpp"
#include "test_clock.hpp"

namespace hpcs {
namespace {

using testing::ScriptedDevice;

const Bytes kHeartbeat{0x8C, 0xED};

// Polls (real time) until `done` or two seconds have passed.
template <typename Pred>
bool eventually(Pred done) {
    // 200 sleeps of 10 ms make the two seconds; the condition is evaluated once more on return, so
    // a change during the last sleep still counts.
    for (int i = 0; i < 200 && !done(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

TEST(Transport, AwakeDeviceIsReadyAfterOneHeartbeat) {
    ScriptedDevice device(testing::heartbeat_only);
    auto clock = testing::test_clock();
    HPCS330Pro driver(device.path(), clock);
    EXPECT_EQ(driver.port(), device.path());
    // 0.3 s low, 0.3 s high, 0.3 s settle, 0.5 s heartbeat
    EXPECT_DOUBLE_EQ(clock->now(), 1.4);
    EXPECT_EQ(device.requests(), std::vector<Bytes>{kHeartbeat});
}

TEST(Transport, SecondDriverOnTheSamePortIsBusy) {
    ScriptedDevice device(testing::heartbeat_only);
    auto clock = testing::test_clock();
    HPCS330Pro first(device.path(), clock);
    try {
        HPCS330Pro second(device.path(), clock);
        FAIL() << "second driver opened a held port";
    } catch (const DeviceBusyError& e) {
        EXPECT_EQ(std::string(e.what()), "порт " + device.path() +
                                             " занят другим процессом — закройте второе окно "
                                             "приложения и повторите");
        EXPECT_EQ(e.kind(), ErrorKind::DeviceBusy);
    }
    // The refused opener sent nothing and left the first one working.
    EXPECT_EQ(device.count(0xED), 1U);
    // Pinged after the count, since this sends another 8C ED and would raise it to 2.
    EXPECT_TRUE(first.ping());

    first.close();
    HPCS330Pro again(device.path(), clock);  // released: opens again
    EXPECT_TRUE(again.ping());
}

TEST(Transport, MissingPortPassesTheSystemError) {
    try {
        HPCS330Pro driver("/dev/no-such-spectrometer", testing::test_clock());
        FAIL();
    } catch (const IoError& e) {
        EXPECT_EQ(e.os_errno(), ENOENT);
        EXPECT_NE(std::string(e.what()).find("/dev/no-such-spectrometer"), std::string::npos);
    }
}

TEST(Transport, ExchangeWaitsInFullAndLateBytesAreThrownAway) {
    ScriptedDevice device([](const Bytes& request) {
        return request == Bytes{0x8C, 0x05} ? Bytes{} : testing::heartbeat_only(request);
    });
    auto clock = testing::test_clock();
    HPCS330Pro driver(device.path(), clock);

    const double before = clock->now();
    EXPECT_TRUE(driver._cmd(Bytes{0x8C, 0x05}, 0.5).empty());  // no answer in time
    EXPECT_DOUBLE_EQ(clock->now() - before, 0.5);

    device.send({0xAA, 0xBB, 0xCC});  // the late reply
    // The three bytes must be in the driver's receive buffer before the next exchange starts;
    // arriving later, they could land in that exchange's reply, and the test would say nothing
    // about discarding old bytes.
    ASSERT_TRUE(eventually([&] { return driver._rx_size() == 3; }));
    EXPECT_EQ(driver._cmd(kHeartbeat, 0.5), kHeartbeat);  // without the late bytes
}

TEST(Transport, ShortRepliesDecideNothing) {
    struct Case {
        Bytes heartbeat_reply;
        Bytes integration_reply;
        bool awake;
        std::optional<std::uint32_t> integration;
    };
    // A0 86 01 00 is little-endian 0x000186A0 = 100000. A heartbeat counts only as exactly 8C ED,
    // so an extra, missing or swapped byte gives false. The integration reply needs all four value
    // bytes: five bytes in total give nothing, while a seventh byte after a full value is ignored.
    const Case cases[] = {
        {{0x8C, 0xED}, {0x8C, 0x05, 0xA0, 0x86, 0x01, 0x00}, true, 100000},
        {{0x8C, 0xED, 0x00}, {0x8C, 0x05, 0xA0, 0x86, 0x01}, false, std::nullopt},
        {{0x8C}, {}, false, std::nullopt},
        {{0xED, 0x8C}, {0x8C, 0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, false, 0xFFFFFFFFU},
    };
    for (const Case& c : cases) {
        // False while the driver opens, so it sees a good heartbeat; the case's own reply takes
        // over afterwards. Atomic because the handler runs on the device's thread, and declared
        // before the device so that it outlives that thread.
        std::atomic<bool> connected{false};
        ScriptedDevice device([&](const Bytes& request) {
            if (request == kHeartbeat) {
                return connected ? c.heartbeat_reply : kHeartbeat;
            }
            return request == Bytes{0x8C, 0x05} ? c.integration_reply : Bytes{};
        });
        HPCS330Pro driver(device.path(), testing::test_clock());
        connected = true;
        EXPECT_EQ(driver.ping(), c.awake);
        EXPECT_EQ(driver.integration_us(), c.integration);
    }
}

TEST(Transport, CloseFromAnotherThreadFailsTheRunningExchanges) {
    ScriptedDevice device(testing::heartbeat_only);
    auto driver = std::make_shared<HPCS330Pro>(device.path(), testing::test_clock());
    std::atomic<int> exchanges{0};
    std::atomic<bool> failed{false};
    // The loop has no exit of its own: only an exception from ping() ends it, which is why close()
    // comes before join().
    std::thread worker([&] {
        try {
            for (;;) {
                driver->ping();
                ++exchanges;
            }
        } catch (const IoError&) {
            failed = true;
        }
    });
    ASSERT_TRUE(eventually([&] { return exchanges > 0; }));
    driver->close();
    worker.join();
    EXPECT_TRUE(failed);
    driver->close();  // a second close is harmless
}

TEST(Transport, UnpluggedDeviceNoLongerAnswers) {
    ScriptedDevice device(testing::heartbeat_only);
    HPCS330Pro driver(device.path(), testing::test_clock());
    device.unplug();
    // The reader ends on the dead port; an exchange either fails on the
    // write or gets no reply, never an old one.
    bool answered = true;
    try {
        answered = driver.ping();
    } catch (const IoError&) {
        answered = false;
    }
    EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace hpcs
