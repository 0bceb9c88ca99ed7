/*
 * Sends through ArtNetSender to a real UDP socket on the loopback interface and checks the bytes
 * that arrive, the sent() count and the errors. The fixture gives each of its tests a fresh
 * receiver and a sender aimed at its port, and small helpers build mappings and cut the universe
 * and slot data out of a datagram. The tests outside the fixture cover a dry run and the default
 * destination.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <artnet/error.hpp>
#include <artnet/packet.hpp>

#include "netns_guard.hpp"
#include "tavrelo/artnet_out/artnet_sender.hpp"
#include "udp_receiver.hpp"

namespace {

using artnet::Bytes;
using artnet::testing::Datagram;
using artnet::testing::UdpReceiver;
using tavrelo::ArtNetSender;
using Json = tavrelo::json::Json;

// The order of the pairs matters: the sender matches levels to mapping entries by position.
Json mapping_of(std::initializer_list<std::pair<int, int>> universe_address) {
    Json mapping = Json::array();
    for (auto [u, a] : universe_address) {
        mapping.push_back({{"name", "ch"}, {"universe", u}, {"address", a}});
    }
    return mapping;
}

int universe_of(const Datagram& d) {
    // The universe is little-endian: 100 arrives as 0x64 0x00, and bytes 1, 1 would read as 1 |
    // 256 = 257.
    return d.at(14) | (d.at(15) << 8);
}
Bytes data_of(const Datagram& d) {
    // Slot data starts after the 18-byte header.
    return Bytes(d.begin() + 18, d.end());
}

// Every send goes to a receiver of this process on 127.0.0.1.
class SenderTest : public ::testing::Test {
  protected:
    // Must be declared before sender, whose initializer asks it for the port; members are
    // initialized in declaration order.
    UdpReceiver receiver;
    ArtNetSender sender{"127.0.0.1", receiver.port()};
};

TEST_F(SenderTest, SendLevelsSendsOnePacketPerUniverseInAscendingOrder) {
    // Universe 101 is listed first, so the ascending order checked below has to come from the
    // sender. Position still pairs the levels: 1.0 goes to universe 101, while 0.5 and 0.25 go to
    // slots 1 and 2 of universe 100.
    const Json mapping = mapping_of({{101, 1}, {100, 1}, {100, 2}});
    const std::vector<double> levels = {1.0, 0.5, 0.25};
    EXPECT_EQ(sender.send_levels(mapping, levels), levels);
    EXPECT_EQ(sender.sent(), 2u);
    const auto datagrams = receiver.receive_all();
    ASSERT_EQ(datagrams.size(), 2u);
    EXPECT_EQ(universe_of(datagrams[0]), 100);
    // 0.5 * 255 = 127.5 gives 128 and 0.25 * 255 = 63.75 gives 64. The odd length of 3 shows that
    // no padding slot is added.
    EXPECT_EQ(data_of(datagrams[0]), (Bytes{0, 128, 64}));  // slot 0 unmapped
    EXPECT_EQ(universe_of(datagrams[1]), 101);
    EXPECT_EQ(data_of(datagrams[1]), (Bytes{0, 255}));
    EXPECT_EQ(datagrams[0][12], 1);  // Sequence
    EXPECT_EQ(datagrams[0][13], 0);  // Physical
}

TEST_F(SenderTest, SendLevelsByPositionTakesMissingPositionsAsZero) {
    const Json mapping = mapping_of({{7, 1}, {7, 2}, {7, 3}});
    // Position 1 is missing and becomes 0. Positions 9 and -1 match none of the three entries and
    // are ignored.
    const std::map<std::int64_t, double> levels = {{0, 0.5}, {2, 1.0}, {9, 1.0}, {-1, 1.0}};
    EXPECT_EQ(sender.send_levels(mapping, levels), (std::vector<double>{0.5, 0.0, 1.0}));
    const auto datagram = receiver.receive();
    ASSERT_TRUE(datagram);
    EXPECT_EQ(data_of(*datagram), (Bytes{0, 128, 0, 255}));
}

TEST_F(SenderTest, SendLevelsIgnoresExtraLevelsButReturnsThem) {
    // Two entries, three levels. The return value keeps 1.7 and -0.2 as given, while the wire
    // carries 255 and 0.
    const std::vector<double> levels = {1.7, -0.2, 0.5};
    EXPECT_EQ(sender.send_levels(mapping_of({{1, 0}, {1, 1}}), levels), levels);
    const auto datagram = receiver.receive();
    ASSERT_TRUE(datagram);
    EXPECT_EQ(data_of(*datagram), (Bytes{255, 0}));  // clamped by the builder
}

TEST_F(SenderTest, SendLevelsRejectsTooFewLevelsBeforeSending) {
    const std::vector<double> levels = {1.0};
    // The first entry does have a level, yet its universe is not sent either: the count is checked
    // before any packet leaves.
    EXPECT_THROW(sender.send_levels(mapping_of({{1, 0}, {2, 0}}), levels), artnet::Error);
    EXPECT_EQ(sender.sent(), 0u);
    EXPECT_FALSE(receiver.receive(std::chrono::milliseconds(100)));
}

TEST_F(SenderTest, EmptyMappingSendsNothing) {
    const std::vector<double> levels = {0.5};
    EXPECT_EQ(sender.send_levels(Json::array(), levels), levels);
    EXPECT_EQ(sender.sent(), 0u);
}

TEST_F(SenderTest, SendRawTruncatesAndKeepsTheLowByte) {
    // Fractions are cut towards zero before the low byte is taken: -1.9 becomes -1 and then 255.
    // 1e20 does not fit 64 bits, so a plain integer cast would be undefined; as a multiple of 256
    // its low byte is 0.
    const std::vector<double> values = {256, -1, 1.9, -1.9, 255.99, 1e20};
    sender.send_raw(0, values);
    // 511 is 0x1FF, so its low byte is 255.
    const std::vector<std::int64_t> whole = {256, -1, 511};
    sender.send_raw(3, whole);
    const auto datagrams = receiver.receive_all();
    ASSERT_EQ(datagrams.size(), 2u);
    EXPECT_EQ(data_of(datagrams[0]), (Bytes{0, 255, 1, 255, 255, 0}));
    EXPECT_EQ(data_of(datagrams[1]), (Bytes{0, 255, 255}));
    EXPECT_EQ(universe_of(datagrams[1]), 3);
}

TEST_F(SenderTest, SendRawSendsAWholeFrameAndMore) {
    // One slot more than the 512 of a DMX universe: raw frames are not cut to size.
    const std::vector<std::int64_t> frame(513, 9);
    sender.send_raw(1, frame);
    const auto datagram = receiver.receive();
    ASSERT_TRUE(datagram);
    EXPECT_EQ(datagram->size(), 18u + 513u);
}

TEST_F(SenderTest, SendRawRejectsValuesThatAreNotFinite) {
    const std::vector<double> values = {1, std::nan("")};
    EXPECT_THROW(sender.send_raw(0, values), artnet::Error);
    EXPECT_EQ(sender.sent(), 0u);
}

TEST_F(SenderTest, SendTestSendsAndReturnsTheConnectionTestPacket) {
    const Bytes packet = sender.send_test();
    const auto datagram = receiver.receive();
    ASSERT_TRUE(datagram);
    EXPECT_EQ(*datagram, packet);
    // "Art-Net\0", OpCode 0x5000 LE, ProtVer 14, Sequence 1, Physical 0, SubUni 100,
    // Net 0, Length 8, eight slots of 128.
    EXPECT_EQ(artnet::to_hex(packet), "4172742d4e6574000050000e0100640000088080808080808080");
    EXPECT_EQ(sender.sent(), 1u);
}

TEST_F(SenderTest, DestinationFieldsAreReadAtEachSend) {
    UdpReceiver other;
    sender.port = other.port();
    sender.host = "localhost";  // resolved from the hosts file
    sender.send_test(5);
    // An explicit destination wins: this packet reaches receiver although the fields point at
    // other.
    sender._send_packet(Bytes{1, 2}, "127.0.0.1", receiver.port());
    sender._send_packet(Bytes{3}, "", 0);  // both fall back to the fields
    const auto at_other = other.receive_all();
    ASSERT_EQ(at_other.size(), 2u);
    EXPECT_EQ(universe_of(at_other[0]), 5);
    EXPECT_EQ(at_other[1], (Bytes{3}));
    EXPECT_EQ(receiver.receive_all(), (std::vector<Datagram>{{1, 2}}));
    EXPECT_EQ(sender.sent(), 3u);
}

TEST_F(SenderTest, DatagramTooLargeRaisesAndIsNotCounted) {
    // 18 + 65500 bytes exceed the 65507 an IPv4 UDP datagram can carry.
    const std::vector<std::int64_t> frame(65500, 1);
    try {
        sender.send_raw(0, frame);
        FAIL() << "the send succeeded";
    } catch (const artnet::Error& e) {
        EXPECT_EQ(e.kind(), artnet::ErrorKind::Network);
    }
    EXPECT_EQ(sender.sent(), 0u);
    // The failed send must leave the socket open and the count at 0, so this one makes it 1.
    sender.send_test();  // still usable
    EXPECT_EQ(sender.sent(), 1u);
}

TEST_F(SenderTest, FailedUniverseStopsTheLaterOnes) {
    // Universe 2's only channel sits at slot 65534: a 65553-byte datagram.
    const Json mapping = mapping_of({{3, 0}, {2, 65534}, {1, 0}});
    const std::vector<double> levels = {1, 1, 1};
    // Universes go out in ascending order: 1 arrives, 2 fails, and 3 is not tried although it
    // would fit.
    EXPECT_THROW(sender.send_levels(mapping, levels), artnet::Error);
    EXPECT_EQ(sender.sent(), 1u);
    const auto datagrams = receiver.receive_all();
    ASSERT_EQ(datagrams.size(), 1u);
    EXPECT_EQ(universe_of(datagrams[0]), 1);
}

TEST_F(SenderTest, UnresolvableHostRaisesAndIsNotCounted) {
    // Skipped unless loopback is the sole interface, so that the lookup cannot leave the machine.
    if (!artnet::testing::only_loopback_interface())
        GTEST_SKIP() << artnet::testing::kNeedsNetns;
    sender.host = artnet::testing::kUnresolvableHost;
    try {
        sender.send_test();
        FAIL() << "the send succeeded";
    } catch (const artnet::Error& e) {
        EXPECT_EQ(e.kind(), artnet::ErrorKind::Network);
    }
    EXPECT_EQ(sender.sent(), 0u);
}

TEST_F(SenderTest, PortOutsideUdpRangeRaisesAndIsNotCounted) {
    // Cut to 16 bits this would be port 4464, so the error shows that the range is checked before
    // narrowing.
    sender.port = 70000;
    EXPECT_THROW(sender.send_test(), artnet::Error);
    EXPECT_EQ(sender.sent(), 0u);
}

// After close() a send behaves as in a dry run: it is counted and raises nothing, but no datagram
// arrives.
TEST_F(SenderTest, ClosedSenderCountsButSendsNothing) {
    sender.close();
    sender.send_test();
    EXPECT_EQ(sender.sent(), 1u);
    EXPECT_FALSE(receiver.receive(std::chrono::milliseconds(100)));
}

TEST(DryRunSender, CountsPacketsWithoutSocket) {
    UdpReceiver receiver;
    // Counted after the receiver has opened its socket, so a difference below could come only from
    // the sender.
    const int descriptors = artnet::testing::open_descriptor_count();
    ArtNetSender sender("127.0.0.1", receiver.port(), true);
    EXPECT_TRUE(sender.dry_run());
    EXPECT_EQ(artnet::testing::open_descriptor_count(), descriptors);  // no socket
    const Json mapping = mapping_of({{100, 1}, {100, 2}, {100, 3}, {100, 4}});
    const std::vector<double> levels = {1, 1, 1, 1};
    sender.send_levels(mapping, levels);
    sender.send_levels(mapping, levels);
    // Four channels on one universe share a packet, so two calls count two.
    EXPECT_EQ(sender.sent(), 2u);
    sender.host = artnet::testing::kUnresolvableHost;  // never looked up in a dry run
    sender.send_test();
    EXPECT_EQ(sender.sent(), 3u);
    EXPECT_FALSE(receiver.receive(std::chrono::milliseconds(100)));
}

TEST(Sender, DefaultsToTheBroadcastAddressAndArtNetPort) {
    // Constructed but not used to send, as its packets would go out as broadcasts.
    ArtNetSender defaults;
    EXPECT_EQ(defaults.host, "255.255.255.255");
    EXPECT_EQ(defaults.port, 6454);
    EXPECT_FALSE(defaults.dry_run());
}

}  // namespace
