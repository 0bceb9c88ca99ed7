// The stream against a real UDP receiver on 127.0.0.1 (never a broadcast
// address): its own thread keeps the cadence while the caller is busy, the
// frame the caller hands over is what goes out, a failing tick stops the
// stream and says so once.
#include "tavrelo/artnet_out/stream.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <artnet/error.hpp>

#include "udp_receiver.hpp"

namespace tavrelo {
namespace {

using namespace std::chrono_literals;
using artnet::testing::Datagram;

// Universe and data of an ArtDmx datagram.
struct Dmx {
    int universe = -1;
    std::vector<int> data;
};

Dmx decode(const Datagram& d) {
    Dmx dmx;
    if (d.size() < 18)
        return dmx;
    dmx.universe = d[14] | (d[15] << 8);
    const std::size_t length = (d[16] << 8) | d[17];
    for (std::size_t i = 0; i < length && 18 + i < d.size(); ++i)
        dmx.data.push_back(d[18 + i]);
    return dmx;
}

class StreamTest : public ::testing::Test {
  protected:
    std::unique_ptr<Stream> make_stream(Stream::Clock clock = [] {
        return std::chrono::steady_clock::now();
    }) {
        auto stream = std::make_unique<Stream>(
            std::make_unique<ArtNetSender>("127.0.0.1", rx.port()), std::move(clock));
        stream->set_mapping({{100, 0}, {100, 1}, {7, 9}}, {0.0, 1.0, 0.5});
        return stream;
    }
    artnet::testing::UdpReceiver rx;
};

TEST_F(StreamTest, ItsThreadKeepsTheCadenceWhileTheCallerIsBusy) {
    auto stream = make_stream();
    stream->start(25ms, nullptr);
    std::this_thread::sleep_for(500ms);  // a caller that does not come back
    stream->set_levels({1.0, 0.0, 0.0});
    std::this_thread::sleep_for(100ms);
    stream.reset();  // joins: nothing more is sent

    std::vector<Dmx> packets;
    for (const Datagram& d : rx.receive_all(100ms))
        packets.push_back(decode(d));
    // Two universes per tick, about 24 ticks; a loaded machine may lose a
    // few, never most.
    EXPECT_GE(packets.size(), 30u);
    ASSERT_GE(packets.size(), 2u);
    EXPECT_EQ(packets[0].universe, 7) << "ascending universes";
    EXPECT_EQ(packets[0].data[9], 128);
    EXPECT_EQ(packets[1].universe, 100);
    EXPECT_EQ(packets[1].data, (std::vector<int>{0, 255}));
    const Dmx& last = packets.back();
    EXPECT_EQ(last.universe, 100);
    EXPECT_EQ(last.data, (std::vector<int>{255, 0})) << "the levels handed over last";
}

TEST_F(StreamTest, AFailingTickStopsTheStreamAndReportsOnce) {
    auto stream = make_stream();
    stream->set_destination("256.256.256.256", rx.port());
    std::atomic<int> reports = 0;
    std::string what;
    stream->start(5ms, [&](const std::string& failure) {
        what = failure;
        ++reports;
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(stream->running());
    EXPECT_EQ(reports.load(), 1);
    EXPECT_FALSE(what.empty());

    stream->set_destination("127.0.0.1", rx.port());
    stream->set_running(true);
    std::this_thread::sleep_for(100ms);
    stream.reset();
    EXPECT_FALSE(rx.receive_all(100ms).empty()) << "switched on again, it streams again";
    EXPECT_EQ(reports.load(), 1);
}

TEST_F(StreamTest, WithoutADestinationTicksWaitAndASendSaysWhy) {
    auto stream = make_stream();
    stream->set_destination("", rx.port());
    stream->tick();
    EXPECT_EQ(stream->sent(), 0u);
    EXPECT_THROW(stream->send_now(), artnet::Error);
    EXPECT_TRUE(rx.receive_all(50ms).empty());
}

// The fade moves the levels only on the ticks that send, at its own pace,
// and an operator's move during it retargets rather than jumps.
TEST_F(StreamTest, FadesStepOnDueTicksAndEndAtTheTarget) {
    auto now = std::chrono::steady_clock::time_point(std::chrono::hours(1));
    auto stream = make_stream([&now] { return now; });
    stream->fade({0.0, 0.0, 0.0}, {1.0, 1.0, 0.0}, 1.0, 40.0);
    const std::uint64_t before = stream->version();
    stream->tick();
    EXPECT_EQ(stream->sent(), 0u) << "no period has passed yet";
    now += 500ms;
    stream->tick();
    EXPECT_EQ(stream->levels(), (std::vector<double>{0.5, 0.5, 0.0}));
    EXPECT_NE(stream->version(), before);
    EXPECT_FALSE(stream->set_level(0, 0.0, 0.0)) << "a fade runs: no immediate send";
    now += 25ms;
    stream->tick();
    EXPECT_EQ(stream->levels()[0], 0.0);
    now += 1s;
    stream->tick();
    EXPECT_FALSE(stream->fading());
    EXPECT_TRUE(stream->set_level(0, 0.25, 0.0));
    stream->set_running(false);
    stream->tick();
    const auto packets = rx.receive_all(50ms);
    ASSERT_EQ(packets.size(), 6u) << "three sending ticks, two universes each";
    EXPECT_EQ(decode(packets[5]).data, (std::vector<int>{0, 128}));
}

TEST_F(StreamTest, TheFinderFrameLiesUnderTheLevelsOfItsUniverse) {
    auto stream = make_stream();
    Stream::FinderFrame frame{};
    frame[0] = 10;
    frame[300] = 20;
    stream->set_finder(100, frame);
    stream->send_now();
    stream->set_finder(100, {});
    stream->send_now();
    const auto packets = rx.receive_all(50ms);
    ASSERT_EQ(packets.size(), 4u);
    const Dmx lit = decode(packets[0]);
    EXPECT_EQ(lit.universe, 100) << "the finder's frame goes first";
    ASSERT_EQ(lit.data.size(), 512u);
    EXPECT_EQ(lit.data[0], 0) << "the mapped level over the finder's";
    EXPECT_EQ(lit.data[1], 255);
    EXPECT_EQ(lit.data[300], 20);
    EXPECT_EQ(decode(packets[1]).universe, 7);
    EXPECT_EQ(decode(packets[3]).data, (std::vector<int>{0, 255})) << "dark finder: levels only";
}

}  // namespace
}  // namespace tavrelo
