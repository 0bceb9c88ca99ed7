// The listener on real UDP sockets over the loopback. Nodes and other
// controllers are sockets bound to 127.0.0.x on the listener's port: the
// kernel gives a datagram for 127.0.0.2 to the socket bound there, and one
// for 127.0.0.1 to the listener, as separate machines would.
#include "tavrelo/artnet_out/node_listener.hpp"

#include <gtest/gtest.h>

#include <artnet/datagram_socket.hpp>
#include <artnet/error.hpp>
#include <artnet/packet.hpp>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "netns_guard.hpp"
#include "udp_peer.hpp"

namespace tavrelo {
namespace {

using namespace std::chrono_literals;
using artnet::Bytes;

using Peer = artnet::testing::UdpPeer;

// What the listener's handlers heard, for the test thread to wait on.
struct Heard {
    std::mutex mutex;
    std::condition_variable changed;
    int node_changes = 0;
    std::vector<ForeignDmx> foreign;

    NodeListener::Handlers handlers() {
        return {[this] {
                    const std::lock_guard lock(mutex);
                    ++node_changes;
                    changed.notify_all();
                },
                [this](const ForeignDmx& dmx) {
                    const std::lock_guard lock(mutex);
                    foreign.push_back(dmx);
                    changed.notify_all();
                },
                {}};
    }
    template <class Pred>
    bool wait(Pred done, std::chrono::milliseconds limit = 2s) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, done);
    }
};

artnet::PollReply node_reply(const char* name, std::uint8_t universe) {
    artnet::PollReply reply;
    reply.ip = {127, 0, 0, 2};
    reply.short_name = name;
    reply.long_name = std::string(name) + " four-port gateway";
    reply.num_ports = 1;
    reply.port_types[0] = artnet::PORT_OUTPUTS_ARTNET;
    reply.sub_switch = 0;
    reply.sw_out[0] = universe;
    return reply;
}

class NodeListenerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!artnet::testing::only_loopback_interface())
            GTEST_SKIP() << artnet::testing::kNeedsNetns;
    }
};

TEST_F(NodeListenerTest, PollsFindsANodeAndAnswersAnotherControllerAsOne) {
    Heard heard;
    NodeListener listener(0, heard.handlers(), 200ms);
    const std::uint16_t port = listener.port();
    Peer node("127.0.0.2", port);
    ASSERT_TRUE(node.bound());
    listener.set_identity("Vadozu TAV-AB23", "TAVRELO Vadozu TAV-AB23");
    listener.set_polling(true, {"127.0.0.2"});

    // The poll, and again after its period while polling is on.
    EXPECT_EQ(node.receive(), artnet::build_artpoll());
    EXPECT_EQ(node.receive(), artnet::build_artpoll());
    node.send(artnet::build_artpollreply(node_reply("Dimmer A", 5)), "127.0.0.1", port);
    ASSERT_TRUE(heard.wait([&] { return heard.node_changes == 1; }));
    const std::vector<DiscoveredNode> nodes = listener.nodes();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].ip, "127.0.0.2");
    EXPECT_EQ(nodes[0].reply.short_name, "Dimmer A");
    EXPECT_EQ(nodes[0].reply.output_universes(), std::vector<std::int64_t>{5});

    // The same reply again changes nothing; one that cannot be trusted is
    // not shown at all.
    node.send(artnet::build_artpollreply(node_reply("Dimmer A", 5)), "127.0.0.1", port);
    Bytes cut = artnet::build_artpollreply(node_reply("Dimmer B", 6));
    cut.resize(150);
    node.send(cut, "127.0.0.1", port);
    listener.set_polling(false);
    while (node.receive(400ms)) {
    }  // polls already on their way
    EXPECT_EQ(node.receive(600ms), std::nullopt) << "polls go on after polling stopped";
    EXPECT_EQ(listener.nodes().size(), 1u);
    EXPECT_EQ(heard.node_changes, 1);

    // Another controller polls: the agent answers it, as a controller with
    // no ports, from the address the controller reaches it at.
    Peer console("127.0.0.3", port);
    ASSERT_TRUE(console.bound());
    console.send(artnet::build_artpoll(), "127.0.0.1", port);
    const auto answer = console.receive();
    ASSERT_TRUE(answer.has_value());
    const auto ours = artnet::parse_artpollreply(*answer);
    ASSERT_TRUE(ours.has_value());
    EXPECT_EQ(ours->short_name, "Vadozu TAV-AB23");
    EXPECT_EQ(ours->long_name, "TAVRELO Vadozu TAV-AB23");
    EXPECT_EQ(ours->style, artnet::STYLE_CONTROLLER);
    EXPECT_EQ(ours->num_ports, 0);
    EXPECT_EQ(artnet::ipv4_text(ours->ip), "127.0.0.1");
    EXPECT_EQ(listener.polls_answered(), 1u);
}

TEST_F(NodeListenerTest, ReportsAnotherControllerOnAWatchedUniverseNeverOurOwnPackets) {
    Heard heard;
    NodeListener listener(0, heard.handlers());
    const std::uint16_t port = listener.port();
    const auto our_socket = artnet::open_udp_broadcast_socket();
    const std::uint16_t our_port = our_socket->local_port();
    ASSERT_NE(our_port, 0);
    listener.set_own_ports([our_port] { return std::vector<std::uint16_t>{our_port}; });
    listener.set_watched({7});

    const Bytes to_seven = artnet::build_artdmx_raw(7, Bytes{255, 0});
    our_socket->send_to(to_seven, "127.0.0.1", port);  // the agent's own stream
    Peer console("127.0.0.3", 0);
    console.send(artnet::build_artdmx_raw(8, Bytes{1, 2}), "127.0.0.1", port);  // not ours to watch
    console.send(to_seven, "127.0.0.1", port);
    console.send(to_seven, "127.0.0.1", port);  // within the second: said once
    ASSERT_TRUE(heard.wait([&] { return !heard.foreign.empty(); }));
    std::this_thread::sleep_for(200ms);  // anything else would have come by now
    const std::lock_guard lock(heard.mutex);
    ASSERT_EQ(heard.foreign.size(), 1u);
    EXPECT_EQ(heard.foreign[0].sources, std::vector<std::string>{"127.0.0.3"});
    EXPECT_EQ(heard.foreign[0].source_count, 1u);
    EXPECT_EQ(heard.foreign[0].universe, 7);
}

// A flood from many addresses: forged ArtDmx from new sources is one report
// a second per universe, polls get answers within the bounds, and replies
// nobody asked for are not nodes.
TEST_F(NodeListenerTest, AFloodFromManyAddressesStaysWithinItsBounds) {
    Heard heard;
    std::atomic<std::uint64_t> unanswered = 0;
    NodeListener::Handlers handlers = heard.handlers();
    handlers.polls_unanswered = [&](std::uint64_t count) { unanswered += count; };
    NodeListener listener(0, std::move(handlers));
    const std::uint16_t port = listener.port();
    listener.set_watched({7});

    // 60 forged sources, each polling five times and sending to universe 7.
    std::vector<std::unique_ptr<Peer>> sources;
    for (int i = 0; i < 60; ++i)
        sources.push_back(std::make_unique<Peer>("127.0.1." + std::to_string(i + 1), port));
    for (int round = 0; round < 5; ++round) {
        for (auto& source : sources) {
            source->send(artnet::build_artpoll(), "127.0.0.1", port);
            source->send(artnet::build_artdmx_raw(7, Bytes{1}), "127.0.0.1", port);
        }
        std::this_thread::sleep_for(20ms);  // within the socket's buffer
    }
    artnet::PollReply forged = node_reply("Forged", 1);
    sources[0]->send(artnet::build_artpollreply(forged), "127.0.0.1", port);
    ASSERT_TRUE(heard.wait([&] { return unanswered > 0; }, 3s));

    std::size_t replies = 0;
    for (auto& source : sources) {
        while (source->receive(20ms))
            ++replies;
    }
    EXPECT_LE(replies, PollAnswers::kMaxPerSecond) << "the flood took well under a second";
    EXPECT_GE(replies, 1u);
    EXPECT_EQ(unanswered.load() + replies, 300u) << "every poll is answered or counted";
    const std::lock_guard lock(heard.mutex);
    ASSERT_FALSE(heard.foreign.empty());
    EXPECT_LE(heard.foreign.size(), 2u) << "one report now, one with the rest a second later";
    EXPECT_EQ(heard.foreign.back().source_count, 60u);
    EXPECT_EQ(heard.foreign.back().sources.size(), ForeignBook::kShownSources);
    EXPECT_EQ(heard.foreign.back().sources[0], "127.0.1.1");
    EXPECT_TRUE(listener.nodes().empty()) << "a reply to nobody's poll is not a node";
    EXPECT_EQ(heard.node_changes, 0);
}

TEST_F(NodeListenerTest, APortHeldWithoutSharingIsReportedNotTakenOver) {
    const artnet::testing::HeldPort held;
    ASSERT_NE(held.port(), 0);
    try {
        NodeListener listener(held.port(), {});
        ADD_FAILURE() << "bound a port another program holds alone";
    } catch (const artnet::Error& e) {
        EXPECT_EQ(e.kind(), artnet::ErrorKind::Network);
        EXPECT_NE(std::string(e.what()).find("cannot bind UDP port"), std::string::npos);
    }
}

TEST_F(NodeListenerTest, OnlyUnicastAddressesArePolledDirectly) {
    EXPECT_TRUE(directed_broadcasts().empty()) << "the loopback has no broadcast address";
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.2", true},    {"10.0.0.7", true},   {"255.255.255.255", false},
        {"0.0.0.0", false},     {"239.1.2.3", false}, {"no-such-host.invalid", false},
        {"2001:db8::1", false},
    };
    for (const auto& [ip, unicast] : cases)
        EXPECT_EQ(is_unicast_target(ip), unicast) << ip;
}

}  // namespace
}  // namespace tavrelo
