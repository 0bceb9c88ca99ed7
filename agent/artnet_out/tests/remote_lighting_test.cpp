// The service's lighting commands carried out where they arrive, against a
// real UDP receiver on 127.0.0.1: what goes on the wire at once, what a new
// mapping starts from, and which commands are left to the screen so that
// none overtakes another.
#include "tavrelo/artnet_out/remote_lighting.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "udp_receiver.hpp"

namespace tavrelo::artnet_out {
namespace {

using namespace std::chrono_literals;
using artnet::testing::Datagram;

json::Json parse(const std::string& text) {
    return json::Json::parse(text);
}

// Data of the ArtDmx datagrams for `universe`, in arrival order.
std::vector<std::vector<int>> frames_of(const std::vector<Datagram>& datagrams, int universe) {
    std::vector<std::vector<int>> frames;
    for (const Datagram& d : datagrams) {
        if (d.size() < 18 || (d[14] | (d[15] << 8)) != universe)
            continue;
        const std::size_t length = (d[16] << 8) | d[17];
        frames.emplace_back(d.begin() + 18, d.begin() + 18 + static_cast<long>(length));
    }
    return frames;
}

class RemoteLightingTest : public ::testing::Test {
  protected:
    RemoteLightingTest()
        : stream(std::make_unique<ArtNetSender>("127.0.0.1", rx.port())),
          lighting(stream, [this](RemoteNotice n) { notices.push_back(std::move(n)); }) {
        // Two channels of universe 100, as the configuration would give.
        stream.set_mapping({{100, 0}, {100, 1}}, {0.2, 0.4});
        lighting.set_remote(true);
    }

    artnet::testing::UdpReceiver rx;
    Stream stream;  // its thread never started: only the commands send
    std::vector<RemoteNotice> notices;
    RemoteLighting lighting;
};

TEST_F(RemoteLightingTest, LevelsForTheMappingAsItIsGoOnTheWireAtOnce) {
    ASSERT_TRUE(lighting.take(parse(R"({"type": "set_levels", "channels": [
        {"universe": 100, "address": 1, "level": 1}, {"universe": 100, "address": 2, "level": 0.5}]})")));
    EXPECT_EQ(frames_of(rx.receive_all(100ms), 100), (std::vector<std::vector<int>>{{255, 128}}));
    EXPECT_EQ(stream.levels(), (std::vector<double>{1.0, 0.5}));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].type, "set_levels");
    EXPECT_EQ(notices[0].kind, RemoteNotice::Kind::Done);
    EXPECT_FALSE(notices[0].new_mapping);
    EXPECT_EQ(notices[0].command.channels.size(), 2u);
}

TEST_F(RemoteLightingTest, ANewMappingIsAdoptedWhereTheLightsAre) {
    // Levels: the command's, clamped, on a mapping of the command's own.
    ASSERT_TRUE(lighting.take(parse(R"({"type": "set_levels", "channels": [
        {"universe": 7, "address": 10, "level": 2}, {"universe": 100, "address": 2, "level": 0}]})")));
    EXPECT_EQ(stream.mapped_slots(), (std::vector<StreamSlot>{{7, 9}, {100, 1}}));
    EXPECT_EQ(stream.levels(), (std::vector<double>{1.0, 0.0}));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].new_mapping);
    const auto wire = rx.receive_all(100ms);
    EXPECT_EQ(frames_of(wire, 7).size(), 1u);
    EXPECT_EQ(frames_of(wire, 100), (std::vector<std::vector<int>>{{0, 0}}));

    // A fade over yet another mapping starts from each light's level (U7.10
    // is lit, U100.1 is new and dark) and waits for the stream, which is off.
    stream.set_running(false);
    ASSERT_TRUE(lighting.take(parse(R"({"type": "fade", "duration_s": 2, "channels": [
        {"universe": 100, "address": 1, "level": 1}, {"universe": 7, "address": 10, "level": 0}]})")));
    EXPECT_EQ(stream.mapped_slots(), (std::vector<StreamSlot>{{100, 0}, {7, 9}}));
    EXPECT_EQ(stream.levels(), (std::vector<double>{0.0, 1.0}));
    EXPECT_TRUE(stream.fading());
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_TRUE(notices[1].new_mapping);
    EXPECT_EQ(notices[1].kind, RemoteNotice::Kind::Waiting);
    EXPECT_EQ(notices[1].command.duration_s, 2.0);
    EXPECT_TRUE(rx.receive_all(50ms).empty()) << "a fade sends with the stream's ticks only";
}

TEST_F(RemoteLightingTest, BlackoutDarkensTheLevelsTheFadeAndTheFinder) {
    Stream::FinderFrame finder{};
    finder[40] = 255;
    stream.set_finder(3, finder);
    stream.fade(stream.levels(), {1.0, 1.0}, 5.0, 40.0);
    ASSERT_TRUE(lighting.take(parse(R"({"type": "blackout"})")));
    EXPECT_EQ(stream.levels(), (std::vector<double>{0.0, 0.0}));
    EXPECT_FALSE(stream.fading());
    const auto wire = rx.receive_all(100ms);
    EXPECT_EQ(frames_of(wire, 100), (std::vector<std::vector<int>>{{0, 0}}));
    const auto finder_frames = frames_of(wire, 3);
    ASSERT_EQ(finder_frames.size(), 1u);
    EXPECT_EQ(finder_frames[0], std::vector<int>(512, 0));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].type, "blackout");
    EXPECT_EQ(notices[0].kind, RemoteNotice::Kind::Done);
}

TEST_F(RemoteLightingTest, AFailedSendIsReportedNotThrown) {
    stream.set_destination("256.256.256.256", rx.port());
    ASSERT_TRUE(lighting.take(parse(
        R"({"type": "set_levels", "channels": [{"universe": 100, "address": 1, "level": 1}]})")));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, RemoteNotice::Kind::Failed);
    EXPECT_FALSE(notices[0].failure.empty());
    EXPECT_EQ(stream.levels(), (std::vector<double>{1.0})) << "the levels are kept for the stream";
}

// Each of these the screen carries out, in its own words; the levels stay.
TEST_F(RemoteLightingTest, WhatNeedsTheScreenIsLeftToIt) {
    const std::string levels =
        R"({"type": "set_levels", "channels": [{"universe": 100, "address": 1, "level": 1}]})";
    struct Case {
        const char* what;
        std::string command;
        bool remote = true;
        std::string host = "127.0.0.1";
    };
    const Case cases[] = {
        {"the local test", levels, false},
        {"no node address yet", levels, true, ""},
        {"a measure", R"({"type": "measure"})"},
        {"a command to refuse", R"({"type": "set_levels", "channels": [{"universe": 100}]})"},
        {"a blackout in the local test", R"({"type": "blackout"})", false},
        {"an unknown type", R"({"type": "dance"})"},
    };
    for (const Case& c : cases) {
        lighting.set_remote(c.remote);
        stream.set_destination(c.host, rx.port());
        EXPECT_FALSE(lighting.take(parse(c.command))) << c.what;
        lighting.handed_back(1);
        EXPECT_EQ(stream.levels(), (std::vector<double>{0.2, 0.4})) << c.what;
    }
    EXPECT_TRUE(notices.empty());
    EXPECT_TRUE(rx.receive_all(50ms).empty());
}

// Once a command went to the screen, the ones after it follow it there
// until the screen has handed all of them back: a blackout never lands
// before the levels sent ahead of it.
TEST_F(RemoteLightingTest, NoCommandOvertakesOneLeftToTheScreen) {
    EXPECT_FALSE(lighting.take(parse(R"({"type": "measure"})")));
    EXPECT_FALSE(lighting.take(parse(R"({"type": "blackout"})")));
    lighting.handed_back(1);
    EXPECT_FALSE(lighting.take(parse(R"({"type": "blackout"})"))) << "one is still with the screen";
    lighting.handed_back(2);
    EXPECT_TRUE(lighting.take(parse(R"({"type": "blackout"})")));
    lighting.handed_back(5);  // more than were left: nothing goes below zero
    EXPECT_TRUE(lighting.take(parse(R"({"type": "blackout"})")));
    EXPECT_EQ(notices.size(), 2u);
}

}  // namespace
}  // namespace tavrelo::artnet_out
