/*
 * Checks the ArtDmx builders byte by byte against the packet layout: an 18-byte header followed by
 * the data. build_artdmx is tested with levels, which it converts to bytes, and build_artdmx_raw
 * with ready bytes, for its limits and for how it reduces values too wide for their header fields.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "artnet/error.hpp"
#include "artnet/packet.hpp"

namespace {

using artnet::Bytes;

TEST(BuildArtDmx, EightHalfLevelsGiveTheConnectionTestPacket) {
    const std::vector<double> levels(8, 0.5);
    const Bytes expected = {
        0x41, 0x72, 0x74, 0x2d, 0x4e, 0x65, 0x74, 0x00,  // ID "Art-Net" + NUL
        0x00, 0x50,                                      // OpCode 0x5000, little-endian
        0x00, 0x0e,                                      // ProtVer 14, big-endian
        0x01,                                            // Sequence 1
        0x00,                                            // Physical 0
        0x64,                                            // SubUni: 100 & 0xFF
        0x00,                                            // Net: 100 >> 8
        0x00, 0x08,                                      // Length 8, big-endian
        0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,  // 0.5 -> 128 in each slot
    };
    const Bytes packet = artnet::build_artdmx(100, levels);
    EXPECT_EQ(packet, expected);
    EXPECT_EQ(artnet::to_hex(packet), "4172742d4e6574000050000e0100640000088080808080808080");
}

struct UniverseCase {
    std::int64_t universe;
    std::uint8_t sub_uni;
    std::uint8_t net;
};

TEST(BuildArtDmxRaw, UniverseIsThe15BitPortAddress) {
    const UniverseCase cases[] = {
        {0, 0x00, 0x00},           {300, 0x2C, 0x01},
        {32767, 0xFF, 0x7F},       {32768, 0x00, 0x00},  // bit 15 dropped
        {32768 + 300, 0x2C, 0x01}, {-1, 0xFF, 0x7F},     // two's complement low 15 bits
    };
    // The single data byte is arbitrary; only the header is examined. 300 is 0x012C, so byte 14
    // holds 0x2C and byte 15 holds 0x01.
    for (const UniverseCase& c : cases) {
        SCOPED_TRACE(c.universe);
        const Bytes packet = artnet::build_artdmx_raw(c.universe, Bytes{7});
        EXPECT_EQ(packet[14], c.sub_uni);
        EXPECT_EQ(packet[15], c.net);
    }
}

TEST(BuildArtDmxRaw, SequenceAndPhysicalKeepTheirLowByte) {
    // The last two arguments are sequence and physical: 0x1FE keeps 0xFE, and 259 keeps 3.
    const Bytes packet = artnet::build_artdmx_raw(1, Bytes{}, 0x1FE, 256 + 3);
    EXPECT_EQ(packet[12], 0xFE);
    EXPECT_EQ(packet[13], 0x03);
}

TEST(BuildArtDmxRaw, LengthIsTheDataSizeNeitherPaddedNorCapped) {
    struct LengthCase {
        std::size_t size;
        std::uint8_t hi, lo;
    };
    // Size 1 would reveal padding to an even length, 513 a cap at 512 slots. 65535 is the most
    // that two length bytes can express.
    const LengthCase cases[] = {{0, 0, 0}, {1, 0, 1}, {513, 0x02, 0x01}, {65535, 0xFF, 0xFF}};
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.size);
        const Bytes data(c.size, 0xAB);
        const Bytes packet = artnet::build_artdmx_raw(5, data);
        // Stops the test on a wrong size, since the lines below index into the packet.
        ASSERT_EQ(packet.size(), 18 + c.size);
        EXPECT_EQ(packet[16], c.hi);
        EXPECT_EQ(packet[17], c.lo);
        EXPECT_EQ(Bytes(packet.begin() + 18, packet.end()), data);
    }
}

TEST(BuildArtDmxRaw, DataBeyondTheLengthFieldIsRejected) {
    // 65536 is 0x10000, whose low 16 bits are zero: cut to the field, the length would read as no
    // data.
    const Bytes data(65536, 0);
    try {
        artnet::build_artdmx_raw(0, data);
        FAIL() << "65536 data bytes were accepted";
    } catch (const artnet::Error& e) {
        EXPECT_EQ(e.kind(), artnet::ErrorKind::InvalidInput);
    }
}

TEST(BuildArtDmx, OneLevelGivesAnOddLengthOfOne) {
    // The header ends in Length 0001 and the one data byte is ff, with no padding byte after it.
    const Bytes packet = artnet::build_artdmx(0, std::vector<double>{1.0});
    EXPECT_EQ(artnet::to_hex(packet), "4172742d4e6574000050000e010000000001ff");
}

}  // namespace
