/*
 * Tests the patch functions at two levels. dry_run is checked for the report it returns and for
 * the order and wording of its input checks. apply is checked by sending to a UdpReceiver on the
 * loopback and looking at the datagrams that arrive, their number and the returned report.
 * Rejected input must raise an InvalidInput error and a failed host lookup a Network error.
 */
#include <gtest/gtest.h>

#include <string>

#include <tavrelo/json_text.hpp>

#include "artnet/error.hpp"
#include "artnet/packet.hpp"
#include "artnet/patch.hpp"
#include "netns_guard.hpp"
#include "udp_receiver.hpp"

namespace {

using artnet::Json;
using artnet::testing::UdpReceiver;

Json two_channel_patch() {
    return {{"universe", 100},
            {"channels", {{{"address", 0}, {"id", "a"}}, {{"address", 1}, {"id", "b"}}}}};
}

TEST(DryRun, DescribesThePacketWithMembersInOrder) {
    // The report is compared as text, so the order of its members counts as well as their values.
    // packet_len is 18 header bytes plus 2 levels.
    const Json info = artnet::dry_run(two_channel_patch(), {1, 0.5});
    // packet_hex: "Art-Net\0" 4172742d4e657400 | OpCode 0050 (LE) | ProtVer 000e |
    // Sequence 01 | Physical 00 | SubUni 64 | Net 00 | Length 0002 | data ff (1.0), 80 (0.5)
    EXPECT_EQ(tavrelo::json::dump_one_line(info),
              R"({"packet_hex": "4172742d4e6574000050000e010064000002ff80", "packet_len": 20, )"
              R"("universe": 100, "addresses": [0, 1], "channel_ids": ["a", "b"], )"
              R"("values": [255, 128]})");
}

TEST(DryRun, AbsentUniverseAddressAndIdDefault) {
    // Two empty channel objects: universe and addresses default to 0 and ids to null. Both
    // channels then share address 0, which is accepted.
    const Json patch = {{"channels", {Json::object(), Json::object()}}};
    const Json info = artnet::dry_run(patch, {0, 2.5 / 255});
    EXPECT_EQ(info["universe"], 0);
    EXPECT_EQ(info["addresses"], Json({0, 0}));
    EXPECT_EQ(info["channel_ids"], Json({nullptr, nullptr}));
    EXPECT_EQ(info["values"], Json({0, 2}));  // 2.5 ties to the even 2
    // Level i goes to slot i; the addresses place nothing. Header as above with
    // SubUni 00, Net 00, Length 0002; data 00, 02.
    EXPECT_EQ(info["packet_hex"], "4172742d4e6574000050000e0100000000020002");
}

// Returns the error text of a rejected patch. An accepted one gives "(accepted)", so a missing
// check shows up as a readable mismatch in the caller.
std::string message_of(const Json& patch, const Json& levels) {
    try {
        artnet::dry_run(patch, levels);
    } catch (const artnet::Error& e) {
        EXPECT_EQ(e.kind(), artnet::ErrorKind::InvalidInput);
        return e.what();
    }
    return "(accepted)";
}

Json channels_at(std::initializer_list<Json> addresses) {
    Json channels = Json::array();
    for (const Json& a : addresses)
        channels.push_back({{"address", a}});
    return channels;
}

TEST(PatchChecks, FirstFailingCheckNamesTheProblem) {
    const Json one = channels_at({0});
    // Wrong in both ways at once: three levels fit neither one nor two channels, and each is above
    // 1.
    const Json bad_levels = {7, 8, 9};
    // Each case also breaks every later check, so a wrong order shows.
    const struct {
        Json patch;
        Json levels;
        // The full text is compared. Where a message ends in the offending value, 1.0 keeps its
        // fraction, while a string such as "3" appears without quotes.
        const char* message;
    } cases[] = {
        {Json::array({1}), bad_levels, "patch must be an object"},
        {"patch", bad_levels, "patch must be an object"},
        {{{"universe", 32768}, {"channels", Json::array()}},
         bad_levels,
         "universe must be an integer in 0..32767"},
        {{{"universe", -1}}, bad_levels, "universe must be an integer in 0..32767"},
        {{{"universe", 1.0}}, bad_levels, "universe must be an integer in 0..32767"},
        {{{"universe", "5"}}, bad_levels, "universe must be an integer in 0..32767"},
        {{{"universe", true}}, bad_levels, "universe must be an integer in 0..32767"},
        {{{"universe", nullptr}}, bad_levels, "universe must be an integer in 0..32767"},
        {{{"universe", 32767}, {"channels", Json::array()}},
         bad_levels,
         "patch.channels must be a non-empty list"},
        {{{"universe", 1}}, bad_levels, "patch.channels must be a non-empty list"},
        {{{"channels", "all"}}, bad_levels, "patch.channels must be a non-empty list"},
        {{{"channels", channels_at({0, 512})}},
         bad_levels,
         "address must be an integer in 0..511: 512"},
        {{{"channels", channels_at({-1})}}, bad_levels, "address must be an integer in 0..511: -1"},
        {{{"channels", channels_at({1.0})}},
         bad_levels,
         "address must be an integer in 0..511: 1.0"},
        {{{"channels", channels_at({"3"})}}, bad_levels, "address must be an integer in 0..511: 3"},
        {{{"channels", channels_at({0, 511})}}, bad_levels, "levels must be a list of 2 values"},
        {{{"channels", one}}, {{"0", 1}}, "levels must be a list of 1 values"},
        {{{"channels", one}}, Json::array(), "levels must be a list of 1 values"},
        {{{"channels", channels_at({0, 1})}}, {0.5, 1.5}, "level must be a number in 0..1: 1.5"},
        {{{"channels", one}}, {-0.1}, "level must be a number in 0..1: -0.1"},
        {{{"channels", one}}, {2}, "level must be a number in 0..1: 2"},
        {{{"channels", one}}, {"0.5"}, "level must be a number in 0..1: 0.5"},
        {{{"channels", one}}, {nullptr}, "level must be a number in 0..1: null"},
    };
    // The expected order is patch type, universe, channel list, addresses, number of levels, then
    // the levels themselves. A universe or address of 1.0 is refused although it is whole, because
    // an integer type is required.
    for (const auto& c : cases) {
        SCOPED_TRACE(tavrelo::json::dump_one_line(c.patch));
        EXPECT_EQ(message_of(c.patch, c.levels), c.message);
    }
}

TEST(PatchChecks, ChannelThatIsNotAnObjectIsRejected) {
    // The channel is the bare number 5, while its level is valid and the count matches, so only
    // the channel's type can cause the error.
    const Json patch = {{"channels", Json::array({5})}};
    EXPECT_THROW(artnet::dry_run(patch, {0.5}), artnet::Error);
}

TEST(PatchChecks, LevelBoundsAndWholeNumbersAreAccepted) {
    // Highest universe and highest address, with addresses neither adjacent nor sorted. The levels
    // 0 and 1 are JSON integers, which count as numbers like 1.0.
    const Json patch = {{"universe", 32767}, {"channels", channels_at({0, 511, 3})}};
    const Json info = artnet::dry_run(patch, {0, 1, 1.0});
    EXPECT_EQ(info["values"], Json({0, 255, 255}));
}

TEST(Apply, DryRunFlagReportsWithoutSending) {
    UdpReceiver receiver;
    const Json result =
        artnet::apply(two_channel_patch(), {1, 0.5}, "127.0.0.1", receiver.port(), true);
    Json expected = artnet::dry_run(two_channel_patch(), {1, 0.5});
    // Added last because the text comparison below depends on member order: the result is the
    // dry-run report followed by "sent", with no host or port.
    expected["sent"] = false;
    EXPECT_EQ(tavrelo::json::dump_one_line(result), tavrelo::json::dump_one_line(expected));
    // A datagram may take a moment to arrive, so the receiver waits 100 ms before its absence
    // counts.
    EXPECT_FALSE(receiver.receive(std::chrono::milliseconds(100)));
}

TEST(Apply, SendsTheRepeatCountAtLeastOnce) {
    // The repeat is cut toward zero, and at least one datagram is sent, but the report keeps the
    // cut value: 2.9 sends 2 and reports 2, while -4 sends 1 and reports -4.
    const struct {
        double repeat;
        int datagrams;
        int reported;
    } cases[] = {{3, 3, 3}, {1, 1, 1}, {0, 1, 0}, {-4, 1, -4}, {2.9, 2, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.repeat);
        // A new receiver for each case keeps datagrams of one case out of the next count.
        UdpReceiver receiver;
        const Json result = artnet::apply(two_channel_patch(), {1, 0.5}, "127.0.0.1",
                                          receiver.port(), false, c.repeat);
        const auto datagrams = receiver.receive_all();
        ASSERT_EQ(static_cast<int>(datagrams.size()), c.datagrams);
        for (const auto& d : datagrams) {
            EXPECT_EQ(artnet::to_hex(d), "4172742d4e6574000050000e010064000002ff80");
        }
        EXPECT_EQ(result["sent"], true);
        // The size of one datagram, 18 + 2, whatever the repeat count.
        EXPECT_EQ(result["bytes"], 20);
        EXPECT_EQ(result["repeat"], c.reported);
        EXPECT_EQ(result["host"], "127.0.0.1");
        EXPECT_EQ(result["port"], receiver.port());
    }
}

TEST(Apply, DefaultsSendThreeDatagrams) {
    UdpReceiver receiver;
    // With the last two arguments left out, apply really sends, and does so three times.
    artnet::apply(two_channel_patch(), {0, 0}, "127.0.0.1", receiver.port());
    EXPECT_EQ(receiver.receive_all().size(), 3u);
}

TEST(Apply, RejectedPatchSendsNothing) {
    UdpReceiver receiver;
    // One level for two channels fails the count check, which must happen before the first send.
    EXPECT_THROW(artnet::apply(two_channel_patch(), {1}, "127.0.0.1", receiver.port()),
                 artnet::Error);
    EXPECT_FALSE(receiver.receive(std::chrono::milliseconds(100)));
}

TEST(Apply, PortOutsideUdpRangeIsRejected) {
    // The nearest values outside 0..65535. Narrowed to 16 bits they would become 65535 and 0, so
    // the check has to see the wide value. The patch itself is valid, leaving the port as the only
    // cause.
    for (std::int64_t port : {-1, 65536}) {
        try {
            artnet::apply(two_channel_patch(), {1, 1}, "127.0.0.1", port);
            ADD_FAILURE() << port << " accepted";
        } catch (const artnet::Error& e) {
            EXPECT_EQ(e.kind(), artnet::ErrorKind::InvalidInput);
        }
    }
}

TEST(Apply, UnresolvableHostRaisesAndClosesTheSocket) {
    // The test runs only where the loopback is the sole interface; elsewhere it is skipped.
    if (!artnet::testing::only_loopback_interface())
        GTEST_SKIP() << artnet::testing::kNeedsNetns;
    // Counted before and after, so a socket left open when the exception passes through apply
    // would show as one descriptor more.
    const int before = artnet::testing::open_descriptor_count();
    try {
        artnet::apply(two_channel_patch(), {1, 1}, artnet::testing::kUnresolvableHost);
        ADD_FAILURE() << "the send succeeded";
    } catch (const artnet::Error& e) {
        EXPECT_EQ(e.kind(), artnet::ErrorKind::Network);
        // The message must name the host, so that the user can tell which lookup failed.
        EXPECT_NE(std::string(e.what()).find(artnet::testing::kUnresolvableHost),
                  std::string::npos);
    }
    EXPECT_EQ(artnet::testing::open_descriptor_count(), before);
}

}  // namespace
