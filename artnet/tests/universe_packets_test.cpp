/*
 * Pins down how a JSON channel mapping and a table of levels become one ArtDmx packet per
 * universe. The cases build small mappings, mostly through one helper, and compare the resulting
 * records with slot data, addresses, values or packet bytes worked out by hand. They go from
 * scaling and 16-bit splitting through ordering, overlaps and truncation to the slot limits. The
 * last case runs a table of malformed inputs, each of which must raise an InvalidInput error.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "artnet/error.hpp"
#include "artnet/universe_packets.hpp"

namespace {

using artnet::Bytes;
using artnet::Json;
using artnet::SlotValue;

// Universe and address are Json rather than integers so that cases can pass fractions, strings and
// booleans through the same helper.
Json entry(const std::string& id, Json universe, Json address, const char* mode = "8bit") {
    return {{"channel_id", id}, {"universe", universe}, {"address", address}, {"mode", mode}};
}

TEST(BuildUniversePackets, DefaultChannelsGiveOnePacketWithSlotZeroUnset) {
    const Json mapping = {entry("0", 100, 1), entry("1", 100, 2), entry("2", 100, 3),
                          entry("3", 100, 4)};
    const Json levels = {{"0", 1.0}, {"1", 0.5}, {"2", 0}, {"3", 0.25}};
    const auto records = artnet::build_universe_packets(mapping, levels);
    ASSERT_EQ(records.size(), 1u);
    const auto& r = records[0];
    EXPECT_EQ(r.universe, 100);
    // Data starts at slot 0, so channels at 1 to 4 give five bytes. Levels scale by 255 and round:
    // 0.5 gives 127.5, sent as 128, and 0.25 gives 63.75, sent as 64.
    EXPECT_EQ(r.data, (Bytes{0, 255, 128, 0, 64}));
    EXPECT_EQ(r.addresses, (std::vector<std::int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(r.values, (std::vector<SlotValue>{{1, 255}, {2, 128}, {3, 0}, {4, 64}}));
    // ID, OpCode, ProtVer, Sequence 1, Physical 0, SubUni 0x64, Net 0,
    // Length 5, then the data above.
    EXPECT_EQ(artnet::to_hex(r.packet), "4172742d4e6574000050000e01006400000500ff800040");
}

TEST(BuildUniversePackets, SixteenBitChannelWritesCoarseThenFine) {
    const Json mapping = Json::array({entry("dim", 7, 10, "16bit")});
    const auto records = artnet::build_universe_packets(mapping, {{"dim", 1.0 / 3}});
    ASSERT_EQ(records.size(), 1u);
    // One third of 65535 is 21845, or 0x5555. The fine byte lands in slot 11, so the data is 12
    // bytes long.
    Bytes expected(12, 0);
    expected[10] = 85;  // 21845 >> 8
    expected[11] = 85;  // 21845 & 0xFF
    EXPECT_EQ(records[0].data, expected);
    EXPECT_EQ(records[0].addresses, (std::vector<std::int64_t>{10, 11}));
}

TEST(BuildUniversePackets, UniversesComeOutAscendingWhateverTheMappingOrder) {
    // "a" and "c" share universe 300 although "b" stands between them, so grouping must not depend
    // on neighbouring entries.
    const Json mapping = {entry("a", 300, 0), entry("b", 2, 0), entry("c", 300, 1)};
    const auto records = artnet::build_universe_packets(mapping, {{"a", 1}, {"b", 1}, {"c", 1}});
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].universe, 2);
    EXPECT_EQ(records[0].data, (Bytes{255}));
    EXPECT_EQ(records[1].universe, 300);
    EXPECT_EQ(records[1].data, (Bytes{255, 255}));
    // 300 is 0x012C: the low byte 0x2C comes first, at offset 14, and the high byte 0x01 follows.
    EXPECT_EQ(records[1].packet[14], 0x2C);
    EXPECT_EQ(records[1].packet[15], 0x01);
}

TEST(BuildUniversePackets, OverlappingSlotsGoToTheChannelListedLast) {
    // The 16-bit channel covers slots 4 and 5; the later 8-bit one takes slot
    // 5 only, and the earliest 8-bit one at slot 4 is overwritten.
    const Json mapping = {entry("early", 1, 4), entry("wide", 1, 4, "16bit"), entry("late", 1, 5)};
    const Json levels = {{"early", 1}, {"wide", 0.5}, {"late", 0.25}};
    const auto records = artnet::build_universe_packets(mapping, levels);
    ASSERT_EQ(records.size(), 1u);
    // Level 0.5 in 16 bits is 32768, or 0x8000: coarse 128 in slot 4 and fine 0 in slot 5. The
    // later channel then replaces that 0 with 64.
    EXPECT_EQ(records[0].data, (Bytes{0, 0, 0, 0, 128, 64}));
}

TEST(BuildUniversePackets, LevelsAreLookedUpClampedAndDefaultToZero) {
    const Json mapping = {entry("hot", 1, 0), entry("cold", 1, 1), entry("absent", 1, 2),
                          entry("edge", 1, 3)};
    // 1.7 is clamped to 1 and -0.2 to 0, and "absent" has no level on purpose. "edge" scales to
    // about 2.5, where 2 is expected and not 3.
    const Json levels = {{"hot", 1.7}, {"cold", -0.2}, {"edge", 2.5 / 255}};
    const auto records = artnet::build_universe_packets(mapping, levels);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].data, (Bytes{255, 0, 0, 2}));
}

TEST(BuildUniversePackets, FractionalUniverseAndAddressAreTruncatedTowardZero) {
    // 100.9 becomes 100, so both entries fall into one universe. Rounding down instead would turn
    // -0.5 into slot -1, which is not sent.
    const Json mapping = {entry("x", 100.9, 2.7), entry("y", 100, -0.5)};
    const auto records = artnet::build_universe_packets(mapping, {{"x", 1}, {"y", 1}});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].universe, 100);
    EXPECT_EQ(records[0].data, (Bytes{255, 0, 255}));  // -0.5 -> slot 0, 2.7 -> slot 2
}

TEST(BuildUniversePackets, NegativeSlotsAreReportedButNotSent) {
    const Json mapping = {entry("neg", 1, -3), entry("pos", 1, 1)};
    const auto records = artnet::build_universe_packets(mapping, {{"neg", 1}, {"pos", 1}});
    ASSERT_EQ(records.size(), 1u);
    // The record still lists -3, but the data begins at slot 0 and has no byte for it.
    EXPECT_EQ(records[0].addresses, (std::vector<std::int64_t>{-3, 1}));
    EXPECT_EQ(records[0].data, (Bytes{0, 255}));

    // With no slot left to send, the universe still gets its record, and the packet is the bare
    // 18-byte header.
    const auto only_negative =
        artnet::build_universe_packets(Json::array({entry("neg", 1, -3)}), Json::object());
    ASSERT_EQ(only_negative.size(), 1u);
    EXPECT_TRUE(only_negative[0].data.empty());
    EXPECT_EQ(only_negative[0].packet.size(), 18u);
}

TEST(BuildUniversePackets, SlotsBeyondOneDmxUniverseAreBuiltUpToTheLengthFieldLimit) {
    // Slot 65534 is the last one possible: it makes 65535 data bytes, the largest number a 16-bit
    // Length can hold.
    const auto big =
        artnet::build_universe_packets(Json::array({entry("a", 0, 65534)}), {{"a", 1}});
    ASSERT_EQ(big.size(), 1u);
    EXPECT_EQ(big[0].data.size(), 65535u);
    EXPECT_EQ(big[0].data.back(), 255);
}

TEST(BuildUniversePackets, EmptyMappingGivesNoPackets) {
    // An empty list is valid input, unlike the empty object that opens the table in the next test.
    EXPECT_TRUE(artnet::build_universe_packets(Json::array(), Json::object()).empty());
}

TEST(BuildUniversePackets, RejectsInputItCannotRead) {
    // Each row breaks one rule. The last two mark the upper limit: slot 65535 would need 65536
    // data bytes, and a 16-bit channel at 65534 puts its fine byte there, although an 8-bit
    // channel at 65534 is accepted.
    const struct {
        const char* what;
        Json mapping;
        Json levels;
    } cases[] = {
        {"mapping not a list", Json::object(), Json::object()},
        {"entry not an object", Json::array({3}), Json::object()},
        {"universe missing", Json::array({Json{{"channel_id", "a"}, {"address", 1}}}),
         Json::object()},
        {"address missing", Json::array({Json{{"channel_id", "a"}, {"universe", 1}}}),
         Json::object()},
        {"address a string", Json::array({entry("a", 1, "1")}), Json::object()},
        {"universe a bool", Json::array({entry("a", true, 1)}), Json::object()},
        {"universe beyond 64 bits", Json::array({entry("a", 1e300, 1)}), Json::object()},
        {"level a string", Json::array({entry("a", 1, 1)}), {{"a", "0.5"}}},
        {"levels not an object", Json::array({entry("a", 1, 1)}), Json::array()},
        {"channel_id not a string",
         Json::array({Json{{"channel_id", 0}, {"universe", 1}, {"address", 1}}}), Json::object()},
        {"slot 65535", Json::array({entry("a", 1, 65535)}), Json::object()},
        {"16-bit fine byte at 65535", Json::array({entry("a", 1, 65534, "16bit")}), Json::object()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Caught by hand so that the kind and the message can be checked as well. ADD_FAILURE
        // records a failure without leaving the loop, so the remaining rows still run.
        try {
            artnet::build_universe_packets(c.mapping, c.levels);
            ADD_FAILURE() << "accepted";
        } catch (const artnet::Error& e) {
            EXPECT_EQ(e.kind(), artnet::ErrorKind::InvalidInput);
            EXPECT_STRNE(e.what(), "");
        }
    }
}

}  // namespace
