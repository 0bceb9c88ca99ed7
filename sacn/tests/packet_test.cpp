// The packets byte by byte as ANSI E1.31-2018 lays them out: a data packet,
// the same source's termination, a discovery page, and the lengths of a
// full universe.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "sacn/packet.hpp"

namespace sacn {
namespace {

const Cid kCid = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                  0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10};
const std::string kName = "TAVRELO Vadozu TAV-1234";  // 23 bytes

// The left operand is taken by value and grows by the right one, so a chain of + lays the packet's
// pieces end to end in reading order.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The 64-byte source name field: the name, NUL-padded.
Bytes name_field(const std::string& name) {
    // A 23-byte name leaves 41 zero bytes. The resize would also cut a name over 64 bytes without
    // leaving a NUL, so the helper suits names of at most 63 bytes.
    Bytes field(name.begin(), name.end());
    field.resize(64, 0x00);
    return field;
}

// These 16 bytes open data and discovery packets alike. They are not counted in the root length,
// which starts at offset 16.
const Bytes kRootStart = {
    0x00, 0x10,                                                  // preamble size 16
    0x00, 0x00,                                                  // post-amble size 0
    0x41, 0x53, 0x43, 0x2d, 0x45, 0x31, 0x2e, 0x31, 0x37, 0x00, 0x00, 0x00,  // "ASC-E1.17"
};

Bytes cid_bytes() {
    return Bytes(kCid.begin(), kCid.end());
}

// Four slots of universe 1, sequence `sequence`, options `options`.
Bytes golden_data(std::uint8_t sequence, std::uint8_t options) {
    // The pieces fix the offsets used by the other tests: root flags at 16, CID at 22, framing
    // flags at 38, name at 44, priority at 108, universe at 113, DMP flags at 115, value count at
    // 123, start code at 125 and slots from 126. Each flags-and-length pair holds 0x7 in its top
    // four bits and, in the other twelve, the bytes from itself to the packet's end: 0x7072 is
    // 0x072, or 114.
    return kRootStart +
           Bytes{0x70, 0x72,               // root flags and length: 130 - 16 = 114
                 0x00, 0x00, 0x00, 0x04} +  // VECTOR_ROOT_E131_DATA
           cid_bytes() +
           Bytes{0x70, 0x5c,               // framing flags and length: 130 - 38 = 92
                 0x00, 0x00, 0x00, 0x02} +  // VECTOR_E131_DATA_PACKET
           name_field(kName) +
           Bytes{0x64,                     // priority 100
                 0x00, 0x00,               // synchronization address: none
                 sequence, options,
                 0x00, 0x01,               // universe 1
                 0x70, 0x0f,               // DMP flags and length: 130 - 115 = 15
                 0x02,                     // VECTOR_DMP_SET_PROPERTY
                 0xa1,                     // address type and data type
                 0x00, 0x00,               // first property address
                 0x00, 0x01,               // address increment
                 0x00, 0x05,               // property value count: start code + 4
                 0x00,                     // start code 0
                 0x0a, 0x14, 0x1e, 0x28};  // the slots
}

// Must stay in step with golden_data. Priority is not set here, so the expected 0x64 also checks
// the struct's default.
DataPacket four_slots(std::uint8_t sequence, std::uint8_t options) {
    DataPacket p;
    p.cid = kCid;
    p.source_name = kName;
    p.sequence = sequence;
    p.options = options;
    p.universe = 1;
    p.dmx = {10, 20, 30, 40};
    return p;
}

TEST(BuildData, FourSlotsOfUniverseOne) {
    const Bytes packet = build_data(four_slots(7, 0));
    ASSERT_EQ(packet.size(), 130u);
    EXPECT_EQ(packet, golden_data(7, 0x00));
}

TEST(BuildData, TheTerminationCarriesTheStreamTerminatedBit) {
    // A termination keeps its slots and all its lengths; besides the sequence number only the
    // options byte differs from the packet above.
    EXPECT_EQ(build_data(four_slots(8, kOptionTerminated)), golden_data(8, 0x40));
}

TEST(BuildData, AFullUniverseAndAnEmptyOne) {
    DataPacket p = four_slots(0, 0);
    // Universe 63999, priority 200 and 512 slots are the largest values accepted;
    // RefusesWhatNoReceiverMayTake goes one past each of them.
    p.universe = 63999;
    p.priority = 200;
    p.dmx.assign(512, 0xff);
    const Bytes full = build_data(p);
    // 126 bytes come before the slots, and 126 + 512 = 638.
    ASSERT_EQ(full.size(), 638u);
    // The length now needs more than eight bits, so its upper part shares a byte with the flags:
    // 0x7000 | 0x26e gives 0x72, 0x6e.
    EXPECT_EQ(full[16], 0x72);  // 622 = 0x26e
    EXPECT_EQ(full[17], 0x6e);
    EXPECT_EQ(full[38], 0x72);  // 600 = 0x258
    EXPECT_EQ(full[39], 0x58);
    EXPECT_EQ(full[113], 0xf9);  // 63999 = 0xf9ff
    EXPECT_EQ(full[114], 0xff);
    EXPECT_EQ(full[115], 0x72);  // 523 = 0x20b
    EXPECT_EQ(full[116], 0x0b);
    EXPECT_EQ(full[123], 0x02);  // 513 values
    EXPECT_EQ(full[124], 0x01);
    EXPECT_EQ(full[108], 200);

    // No slots is a valid packet: the value count drops to 1 and the packet ends at offset 126,
    // right after the start code.
    p.dmx.clear();
    const Bytes empty = build_data(p);
    ASSERT_EQ(empty.size(), 126u);
    EXPECT_EQ(empty[124], 0x01);  // the start code alone
}

TEST(BuildData, ALongNameIsCutToSixtyThreeBytesOnACharacter) {
    DataPacket p = four_slots(0, 0);
    // Each ж takes two bytes in UTF-8. Of the 65 bytes 63 are kept, which leaves 18 for the ж,
    // exactly nine of them.
    p.source_name = "TAVRELO Vadozu " + std::string(30, 'x') + "жжжжжжжжжж";  // 45 + 20 bytes
    const Bytes packet = build_data(p);
    const std::string field(packet.begin() + 44, packet.begin() + 108);
    EXPECT_EQ(field.find('\0'), 63u) << "63 bytes of text fit; the 64th is the NUL";
    EXPECT_EQ(field.substr(0, 63), p.source_name.substr(0, 63)) << "18 bytes of ж end on one";
    // A plain cut at 63 bytes would keep the first half of the ж. The builder has to step back to
    // the character's start, so the NUL lands at offset 62.
    p.source_name = std::string(62, 'x') + "ж";  // 64 bytes: the ж does not fit whole
    const Bytes cut = build_data(p);
    EXPECT_EQ(std::string(cut.begin() + 44, cut.begin() + 108).find('\0'), 62u);
}

TEST(BuildData, RefusesWhatNoReceiverMayTake) {
    struct Case {
        const char* what;
        DataPacket packet;
    };
    // Each packet is sound but for one field, so the exception can only come from that field's
    // limit.
    DataPacket zero = four_slots(0, 0);
    zero.universe = 0;
    DataPacket high = four_slots(0, 0);
    high.universe = 64000;
    DataPacket loud = four_slots(0, 0);
    loud.priority = 201;
    DataPacket long_frame = four_slots(0, 0);
    long_frame.dmx.assign(513, 0);
    for (const Case& c : {Case{"universe 0", zero}, Case{"universe 64000", high},
                          Case{"priority 201", loud}, Case{"513 slots", long_frame}}) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(build_data(c.packet), std::invalid_argument);
    }
}

TEST(BuildDiscovery, OnePageOfThreeUniverses) {
    // Page and last page keep their defaults, which the expected bytes show to be 0. The list
    // starts at offset 120 with two bytes for each universe, high byte first: 300 is 0x01 0x2c,
    // and three entries end the packet at 126.
    DiscoveryPage page;
    page.cid = kCid;
    page.source_name = kName;
    page.universes = {1, 7, 300};
    const Bytes expected = kRootStart +
                           Bytes{0x70, 0x6e,               // 126 - 16 = 110
                                 0x00, 0x00, 0x00, 0x08} +  // VECTOR_ROOT_E131_EXTENDED
                           cid_bytes() +
                           Bytes{0x70, 0x58,               // 126 - 38 = 88
                                 0x00, 0x00, 0x00, 0x02} +  // VECTOR_E131_EXTENDED_DISCOVERY
                           name_field(kName) +
                           Bytes{0x00, 0x00, 0x00, 0x00,   // reserved
                                 0x70, 0x0e,               // 126 - 112 = 14
                                 0x00, 0x00, 0x00, 0x01,   // VECTOR_UNIVERSE_DISCOVERY_UNIVERSE_LIST
                                 0x00, 0x00,               // page 0 of 0
                                 0x00, 0x01, 0x00, 0x07, 0x01, 0x2c};
    EXPECT_EQ(build_discovery(page), expected);
}

TEST(DiscoveryPages, SplitAt512AscendingAndOnce) {
    std::vector<std::uint16_t> universes;
    // Counting down feeds the list in the wrong order, so the first entries checked below prove
    // that sorting comes before splitting. The loop ends when u reaches 0, before the unsigned
    // value could wrap.
    for (std::uint16_t u = 1200; u >= 1; --u)
        universes.push_back(u);
    universes.push_back(5);  // a repeat
    universes.push_back(0);  // not an sACN universe
    const auto pages = discovery_pages(kCid, kName, universes);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0].universes.size(), 512u);
    EXPECT_EQ(pages[1].universes.size(), 512u);
    // 1200 - 2 * 512 = 176. Had the repeated 5 and the 0 been kept, this page would hold 178.
    EXPECT_EQ(pages[2].universes.size(), 176u);
    EXPECT_EQ(pages[0].universes.front(), 1);
    EXPECT_EQ(pages[1].universes.front(), 513);
    EXPECT_EQ(pages[2].universes.back(), 1200);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i].page, i);
        // Page numbers count from 0, so three pages end with number 2.
        EXPECT_EQ(pages[i].last_page, 2);
        EXPECT_NO_THROW(build_discovery(pages[i]));
    }
    // An empty list still gives one page, so a source without universes has something to announce.
    const auto none = discovery_pages(kCid, kName, {});
    ASSERT_EQ(none.size(), 1u);
    EXPECT_TRUE(none[0].universes.empty());
}

TEST(MulticastAddress, IsTheUniversesHighAndLowByte) {
    EXPECT_EQ(multicast_address(1), "239.255.0.1");
    // 300 is 0x012c: the high byte 1 and the low byte 44 become the last two parts of the address.
    EXPECT_EQ(multicast_address(300), "239.255.1.44");
    EXPECT_EQ(multicast_address(63999), "239.255.249.255");
    // The discovery address follows the same rule as the data universes, so the two constants must
    // agree.
    EXPECT_EQ(multicast_address(kDiscoveryUniverse), kDiscoveryAddress);
}

}  // namespace
}  // namespace sacn
