#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "artnet/discovery.hpp"

namespace {

using artnet::Bytes;

Bytes from_hex(const std::string& hex) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// An ArtPollReply of OLA 0.10.9's Art-Net plugin, as it answered our poll on
// the loopback (short name "OLA Node", four ports, two of them patched).
const Bytes kOlaReply = from_hex(
    "4172742d4e65740000217f000001361900000000043100d2707a4f4c41204e6f6465000000000000000000004f4c41"
    "20"
    "2d204172744e6574206e6f6465206f6e206c6f6f706261636b00000000000000000000000000000000000000000000"
    "00"
    "0000000000000000000000002330303031205b325d204f4c4100000000000000000000000000000000000000000000"
    "00"
    "000000000000000000000000000000000000000000000000000000000004c0c0c0c008000808800000000002000001"
    "00"
    "0000000000000000000000000000007f0000010008000000000000000000000000000000000000000000000000000"
    "0");

TEST(ArtPoll, IsTheFourteenByteHeaderThatAsksEveryNode) {
    const Bytes expected = {
        0x41, 0x72, 0x74, 0x2d, 0x4e, 0x65, 0x74, 0x00,  // ID "Art-Net" + NUL
        0x00, 0x20,                                      // OpCode 0x2000, little-endian
        0x00, 0x0e,                                      // ProtVer 14, big-endian
        0x00,                                            // Flags: reply only when polled
        0x00,                                            // DiagPriority
    };
    EXPECT_EQ(artnet::build_artpoll(), expected);
    EXPECT_TRUE(artnet::is_artpoll(expected));
    Bytes dmx = expected;
    dmx[9] = 0x50;  // OpOutput
    EXPECT_FALSE(artnet::is_artpoll(dmx));
    EXPECT_FALSE(artnet::is_artpoll(Bytes(expected.begin(), expected.end() - 1)));
}

TEST(ArtPollReply, AReplyOfANodeWeDidNotWriteReadsWhole) {
    const auto reply = artnet::parse_artpollreply(kOlaReply);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(artnet::ipv4_text(reply->ip), "127.0.0.1");
    EXPECT_EQ(reply->port, 6454);
    EXPECT_EQ(reply->short_name, "OLA Node");
    EXPECT_EQ(reply->long_name, "OLA - ArtNet node on loopback");
    EXPECT_EQ(reply->node_report, "#0001 [2] OLA");
    EXPECT_EQ(reply->esta, 0x7a70);  // "pz", OLA's manufacturer code
    EXPECT_EQ(reply->num_ports, 4);
    EXPECT_EQ(reply->output_universes(), (std::vector<std::int64_t>{1, 0, 0, 0}));
    EXPECT_EQ(artnet::ipv4_text(reply->bind_ip), "127.0.0.1");
    // What we read is what a builder writes back, byte for byte.
    EXPECT_EQ(artnet::build_artpollreply(*reply), kOlaReply);
}

TEST(ArtPollReply, OurControllerReplyHasEveryFieldWhereNodesLookForIt) {
    artnet::PollReply ours;
    ours.ip = {10, 0, 0, 7};
    ours.short_name = "Vadozu TAV-AB23";
    ours.long_name = "TAVRELO Vadozu TAV-AB23";
    ours.style = artnet::STYLE_CONTROLLER;
    ours.status2 = 0x08;
    const Bytes packet = artnet::build_artpollreply(ours);
    ASSERT_EQ(packet.size(), 239u);
    EXPECT_EQ(Bytes(packet.begin() + 8, packet.begin() + 16),
              (Bytes{0x00, 0x21,              // OpCode 0x2100, little-endian
                     0x0a, 0x00, 0x00, 0x07,  // IP 10.0.0.7
                     0x36, 0x19}));           // Port 6454, little-endian
    EXPECT_EQ(std::string(packet.begin() + 26, packet.begin() + 41), "Vadozu TAV-AB23");
    EXPECT_EQ(packet[41], 0);                      // short name's NUL
    EXPECT_EQ(packet[172] << 8 | packet[173], 0);  // NumPorts: no ports claimed
    EXPECT_EQ(packet[200], 0x01);                  // Style: StController
    EXPECT_EQ(packet[212], 0x08);                  // Status2: 15-bit Port-Address

    // Names longer than their fields are cut, and keep their NUL.
    ours.short_name = std::string(40, 'S');
    ours.long_name = std::string(100, 'L');
    const auto back = artnet::parse_artpollreply(artnet::build_artpollreply(ours));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->short_name, std::string(17, 'S'));
    EXPECT_EQ(back->long_name, std::string(63, 'L'));
}

TEST(ArtPollReply, AReplyThatCannotBeTrustedIsRefusedWhole) {
    struct Case {
        const char* what;
        std::size_t at;     // first byte to change, or the length to cut to
        std::size_t count;  // bytes set to `value`; 0: cut the packet to `at`
        std::uint8_t value;
    };
    const Case cases[] = {
        {"shorter than the MAC address", 206, 0, 0},
        {"another ID", 0, 1, 'a'},
        {"another opcode (ArtPoll)", 9, 1, 0x20},
        {"five ports", 173, 1, 5},
        {"a port count in the high byte", 172, 1, 1},
        {"a short name without its NUL", 26, 18, 'n'},
        {"a long name without its NUL", 44, 64, 'n'},
        {"a node report without its NUL", 108, 64, 'n'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes packet = kOlaReply;
        if (c.count == 0)
            packet.resize(c.at);
        else
            std::fill_n(packet.begin() + static_cast<std::ptrdiff_t>(c.at), c.count, c.value);
        EXPECT_EQ(artnet::parse_artpollreply(packet), std::nullopt);
    }
    // An Art-Net II node stops after the MAC address; that is whole.
    const auto old = artnet::parse_artpollreply(Bytes(kOlaReply.begin(), kOlaReply.begin() + 207));
    ASSERT_TRUE(old.has_value());
    EXPECT_EQ(old->bind_ip, (artnet::Ipv4{}));
    EXPECT_EQ(old->short_name, "OLA Node");
    // Bytes outside printable ASCII are shown as "?".
    Bytes odd = kOlaReply;
    odd[26] = 0xD0;
    EXPECT_EQ(artnet::parse_artpollreply(odd)->short_name, "?LA Node");
}

TEST(ArtDmxUniverse, ReadsTheFifteenBitPortAddressOfAWholePacket) {
    const Bytes packet = artnet::build_artdmx_raw(300, Bytes{1, 2});
    EXPECT_EQ(artnet::artdmx_universe(packet), 300);
    EXPECT_EQ(artnet::artdmx_universe(artnet::build_artdmx_raw(32767, Bytes{1, 2})), 32767);
    Bytes lying = packet;
    lying[17] = 3;  // Length 3, two bytes of data
    EXPECT_EQ(artnet::artdmx_universe(lying), std::nullopt);
    EXPECT_EQ(artnet::artdmx_universe(artnet::build_artpoll()), std::nullopt);
    EXPECT_EQ(artnet::artdmx_universe(Bytes(packet.begin(), packet.begin() + 17)), std::nullopt);
}

}  // namespace
