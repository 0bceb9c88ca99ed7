// The sACN output against a real UDP receiver on 127.0.0.1 (unicast: a
// node's address; discovery then goes to the node as well, so nothing here
// is multicast): our CID, name and priority on every packet, a sequence of
// its own per universe that survives a stop of the stream, the three
// terminations, universe 0 left out, discovery every 10 s, and the switch
// back to Art-Net.
#include "tavrelo/artnet_out/stream.hpp"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include <artnet/error.hpp>
#include <sacn/packet.hpp>

#include "udp_receiver.hpp"

namespace tavrelo {
namespace {

using namespace std::chrono_literals;
using artnet::testing::Datagram;

const sacn::Cid kCid = {0xa0, 1, 2, 3, 4, 5, 0x46, 7, 0x88, 9, 10, 11, 12, 13, 14, 15};

struct Heard {
    std::vector<sacn::DataPacket> data;
    std::vector<sacn::DiscoveryPage> discovery;
    int other = 0;  // not E1.31 (Art-Net)
};

// Arrival order is kept within each list, which the sequence checks rely on. Whatever parses as
// neither a data packet nor a discovery page only raises other.
Heard sort_out(const std::vector<Datagram>& datagrams) {
    Heard heard;
    for (const Datagram& d : datagrams) {
        const sacn::Parsed parsed = sacn::parse(d);
        if (const auto* p = std::get_if<sacn::DataPacket>(&parsed))
            heard.data.push_back(*p);
        else if (const auto* page = std::get_if<sacn::DiscoveryPage>(&parsed))
            heard.discovery.push_back(*page);
        else
            ++heard.other;
    }
    return heard;
}

class SacnOutputTest : public ::testing::Test {
  protected:
    std::unique_ptr<SacnSender> sender(const char* name = "TAVRELO Vadozu TAV-1") {
        // Each call builds a new sender whose sequences start at 0. Host and port are set before
        // anything is sent, so no packet goes to the default destination.
        auto s = std::make_unique<SacnSender>(kCid, name);
        s->host = "127.0.0.1";
        s->port = rx.port();
        return s;
    }
    // A stream speaking sACN to the receiver: channels 1-2 of universe 1 and
    // channel 10 of universe 2.
    std::unique_ptr<Stream> sacn_stream() {
        // The Art-Net sender and the sACN sender point at the same receiver, so a packet in the
        // wrong protocol shows up in Heard::other and is not lost.
        auto stream = std::make_unique<Stream>(std::make_unique<ArtNetSender>("127.0.0.1", rx.port()));
        stream->set_sacn(sender());
        stream->set_sacn_identity("TAVRELO Vadozu TAV-1", 120);
        stream->set_protocol(Protocol::Sacn);
        // Each pair is a universe and a channel counted from 0, matched by position with a level:
        // {2, 9} is slot 9 of universe 2 at 0.2, so that frame is ten slots long with nine zeros
        // in front.
        stream->set_mapping({{1, 0}, {1, 1}, {2, 9}}, {1.0, 0.5, 0.2});
        return stream;
    }
    // gtest builds a new fixture for each test, so packets left unread by one test do not reach
    // the next.
    artnet::testing::UdpReceiver rx;
};

TEST_F(SacnOutputTest, EachUniverseCountsItsOwnSequenceAndUniverseZeroIsRefused) {
    auto s = sender();
    s->set_priority(180);
    const std::vector<std::uint8_t> slots{1, 2, 3};
    s->send_universe(5, slots);
    s->send_universe(5, slots);
    s->send_universe(9, slots);
    // The two refusals sit on either side of the range 1..63999. They must use up neither a
    // sequence number nor a count: universe 5 goes on with 2 afterwards and sent() stays at 4.
    EXPECT_THROW(s->send_universe(0, slots), artnet::Error);
    EXPECT_THROW(s->send_universe(64000, slots), artnet::Error);
    s->send_universe(5, slots);
    const Heard heard = sort_out(rx.receive_all());
    ASSERT_EQ(heard.data.size(), 4u) << "nothing for universes 0 and 64000";
    EXPECT_EQ(s->sent(), 4u);
    const std::pair<int, int> universe_sequence[] = {{5, 0}, {5, 1}, {9, 0}, {5, 2}};
    for (std::size_t i = 0; i < heard.data.size(); ++i) {
        const sacn::DataPacket& p = heard.data[i];
        EXPECT_EQ(p.universe, universe_sequence[i].first);
        EXPECT_EQ(p.sequence, universe_sequence[i].second);
        EXPECT_EQ(p.cid, kCid);
        EXPECT_EQ(p.source_name, "TAVRELO Vadozu TAV-1");
        EXPECT_EQ(p.priority, 180);
        EXPECT_EQ(p.start_code, 0);
        EXPECT_EQ(p.dmx, slots);
        EXPECT_FALSE(p.terminated());
    }
    // A priority above 200 is clamped, not refused: 250 becomes 200 and nothing is thrown.
    s->set_priority(250);
    EXPECT_EQ(s->priority(), 200) << "the standard's highest";
}

TEST_F(SacnOutputTest, AStopTerminatesEveryUniverseThriceAndARestartGoesOnCounting) {
    auto stream = sacn_stream();
    // Two ticks of two universes make four packets and use up sequences 0 and 1 of each universe;
    // the numbers expected further down start from there.
    stream->tick();
    stream->tick();
    Heard heard = sort_out(rx.receive_all());
    ASSERT_EQ(heard.data.size(), 4u);
    EXPECT_EQ(heard.other, 0) << "no Art-Net while speaking sACN";
    std::map<int, std::vector<int>> levels;
    for (const sacn::DataPacket& p : heard.data) {
        EXPECT_EQ(p.priority, 120);
        // assign() replaces the earlier frame, so levels holds the last packet of each universe.
        levels[p.universe].assign(p.dmx.begin(), p.dmx.end());
    }
    // Full level is 255: 0.5 gives 127.5 and goes out as 128, and 0.2 gives 51.
    EXPECT_EQ(levels[1], (std::vector<int>{255, 128}));
    EXPECT_EQ(levels[2], (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 51}))
        << "the slots an ArtDmx of the same frame carries";
    EXPECT_EQ(stream->sacn_active(), (std::vector<std::uint16_t>{1, 2}));

    stream->set_running(false);
    heard = sort_out(rx.receive_all());
    ASSERT_EQ(heard.data.size(), 6u) << "three terminations for each universe";
    std::map<int, std::vector<int>> sequences;
    for (const sacn::DataPacket& p : heard.data) {
        EXPECT_TRUE(p.terminated());
        sequences[p.universe].push_back(p.sequence);
    }
    // Terminations take sequence numbers like other packets: 0 and 1 went to the ticks, 2 to 4 go
    // here, and the restarted stream continues with 5.
    EXPECT_EQ(sequences[1], (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(sequences[2], (std::vector<int>{2, 3, 4}));
    EXPECT_TRUE(stream->sacn_active().empty());
    stream->tick();
    EXPECT_TRUE(rx.receive_all().empty()) << "a stopped stream sends nothing";

    stream->set_running(true);
    stream->tick();
    heard = sort_out(rx.receive_all());
    ASSERT_EQ(heard.data.size(), 2u);
    for (const sacn::DataPacket& p : heard.data) {
        EXPECT_FALSE(p.terminated());
        EXPECT_EQ(p.sequence, 5) << "after the restart the count goes on";
    }
}

TEST_F(SacnOutputTest, UniverseZeroIsLeftOutOfTheFrameAndTheTestSaysWhy) {
    auto stream = sacn_stream();
    // In a mapping, universe 0 is dropped without an error and the rest of the frame still goes
    // out; send_test() below throws for the same universe.
    stream->set_mapping({{0, 0}, {1, 0}}, {1.0, 1.0});
    stream->tick();
    const Heard heard = sort_out(rx.receive_all());
    ASSERT_EQ(heard.data.size(), 1u);
    EXPECT_EQ(heard.data[0].universe, 1);
    // Caught by hand because both the kind and the text of the error are checked, which
    // EXPECT_THROW alone cannot do.
    try {
        stream->send_test(0);
        ADD_FAILURE() << "a test packet to universe 0 went out";
    } catch (const artnet::Error& e) {
        EXPECT_EQ(e.kind(), artnet::ErrorKind::InvalidInput);
        EXPECT_NE(std::string(e.what()).find("1..63999"), std::string::npos) << e.what();
    }
    // send_test() returns the bytes of the packet it sends, so the content is checked on them:
    // eight slots at 128.
    const sacn::Bytes test = stream->send_test(3);
    const auto parsed = sacn::parse(test);
    ASSERT_TRUE(std::holds_alternative<sacn::DataPacket>(parsed));
    EXPECT_EQ(std::get<sacn::DataPacket>(parsed).dmx, std::vector<std::uint8_t>(8, 128));
    // The frame was drained before, so this one packet is the test to universe 3, and the refused
    // one left nothing on the wire.
    EXPECT_EQ(sort_out(rx.receive_all()).data.size(), 1u);
}

TEST_F(SacnOutputTest, DiscoveryEveryTenSecondsListsWhatIsSent) {
    auto s = sender();
    // Time is passed in, so the test moves it by hand and never sleeps. The added hour keeps t0
    // apart from a default time_point.
    const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
    // A tick with nothing to list must not start the ten seconds, since the second tick at the
    // same t0 is expected to send a page.
    s->discovery_tick(t0);
    EXPECT_TRUE(rx.receive_all().empty()) << "nothing sent yet, nothing to list";
    const std::vector<std::uint8_t> slots{1};
    // Sent as 300 and then 2 but listed as 2, 300: the page is in ascending order, not in order of
    // sending.
    s->send_universe(300, slots);
    s->send_universe(2, slots);
    rx.receive_all();
    s->discovery_tick(t0);
    Heard heard = sort_out(rx.receive_all());
    ASSERT_EQ(heard.discovery.size(), 1u);
    EXPECT_EQ(heard.discovery[0].universes, (std::vector<std::uint16_t>{2, 300}));
    EXPECT_EQ(heard.discovery[0].cid, kCid);
    // The interval includes its end: nothing at 9 s, a page at exactly 10 s.
    s->discovery_tick(t0 + 9s);
    EXPECT_TRUE(rx.receive_all().empty());
    s->discovery_tick(t0 + 10s);
    EXPECT_EQ(sort_out(rx.receive_all()).discovery.size(), 1u);
    s->terminate();
    rx.receive_all();
    // This is 20 s after the last page, so the interval has long passed and the silence can only
    // come from the empty list.
    s->discovery_tick(t0 + 30s);
    EXPECT_TRUE(rx.receive_all().empty()) << "a terminated universe is no longer listed";
}

TEST_F(SacnOutputTest, BackToArtNetTheReceiversAreLetGoFirst) {
    auto stream = sacn_stream();
    stream->tick();
    // Drains the tick's two data packets, which would otherwise be counted among the terminations
    // below.
    rx.receive_all();
    // The switch itself sends the terminations, without a tick: two universes times three is six
    // packets. The ArtDmx packets follow only with the next tick.
    stream->set_protocol(Protocol::ArtNet);
    Heard heard = sort_out(rx.receive_all());
    EXPECT_EQ(heard.data.size(), 6u);
    for (const sacn::DataPacket& p : heard.data)
        EXPECT_TRUE(p.terminated());
    stream->tick();
    heard = sort_out(rx.receive_all());
    EXPECT_TRUE(heard.data.empty());
    EXPECT_EQ(heard.other, 2) << "one ArtDmx per universe";
}

TEST(SacnSender, MulticastIsForTheEmptyFieldAndMulticastAddresses) {
    const std::pair<const char*, bool> cases[] = {
        {"255.255.255.255", true}, {"239.255.0.1", true},  {"224.0.0.1", true},
        {"192.168.1.20", false},   {"127.0.0.1", false},    {"node.lab", false},
        {"192.168.1.255", false},  {"240.0.0.1", false},
    };
    for (const auto& [host, multicast] : cases) {
        SCOPED_TRACE(host);
        EXPECT_EQ(SacnSender::multicasts(host), multicast);
    }
}

}  // namespace
}  // namespace tavrelo
