// The listener and the stream against a real Art-Net node nobody on the
// team wrote: olad, the Open Lighting Architecture daemon from Debian, with
// its Art-Net plugin on the loopback (run under with-own-netns.sh, so that
// olad and this test are the only programs on the Art-Net port).
//
// Both bind the port to every address; the kernel gives a unicast datagram
// to the one bound last. So olad starts first and answers our poll to us,
// and the levels go to the loopback's broadcast address 127.255.255.255,
// which both hear and which no datagram can leave.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "netns_guard.hpp"
#include "olad.hpp"
#include "tavrelo/artnet_out/node_listener.hpp"
#include "tavrelo/artnet_out/stream.hpp"
#include "tavrelo/testing/scratch_dir.hpp"

namespace tavrelo {
namespace {

using namespace std::chrono_literals;

constexpr char kLoopbackBroadcast[] = "127.255.255.255";

TEST(OlaNode, IsFoundByOurPollAndTakesTheStreamsLevels) {
    ASSERT_TRUE(artnet::testing::only_loopback_interface()) << artnet::testing::kNeedsNetns;
    const testing::ScratchDir dir("tavrelo-olad");
    testing::Olad olad(dir, "artnet",
                       "enabled = true\nip = 127.0.0.1\nuse_loopback = true\n"
                       "short_name = OLA Node\nlong_name = OLA on the loopback\n");
    ASSERT_TRUE(olad.started()) << "olad could not be started (scripts/setup.sh installs ola)";
    const std::string failure = olad.wait_until_listening();
    ASSERT_EQ(failure, "");
    ASSERT_TRUE(olad.ready("ArtNet")) << "olad's Art-Net device did not come up: " << olad.log();
    // Its first input port takes Art-Net universe 1 into OLA universe 1.
    olad.client({"ola_patch", "-d", "1", "-p", "0", "-u", "1", "-i"});

    std::mutex mutex;
    std::condition_variable changed;
    bool found = false;
    NodeListener::Handlers handlers;
    handlers.nodes_changed = [&] {
        const std::lock_guard lock(mutex);
        found = true;
        changed.notify_all();
    };
    NodeListener listener(artnet::DEFAULT_PORT, std::move(handlers));
    listener.set_identity("Vadozu TAV-TEST", "TAVRELO Vadozu TAV-TEST");
    listener.set_polling(true, {kLoopbackBroadcast});
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return found; })) << "olad did not answer";
    }
    const std::vector<DiscoveredNode> nodes = listener.nodes();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].ip, "127.0.0.1");
    EXPECT_EQ(nodes[0].reply.short_name, "OLA Node");
    EXPECT_EQ(nodes[0].reply.long_name, "OLA on the loopback");
    EXPECT_EQ(nodes[0].reply.num_ports, 4);
    listener.set_polling(false);

    // Our stream, levels on universe 1, as the tester sends them.
    Stream stream(std::make_unique<ArtNetSender>(kLoopbackBroadcast, artnet::DEFAULT_PORT));
    stream.set_mapping({{1, 0}, {1, 1}, {1, 2}, {1, 3}},
                       {10 / 255.0, 20 / 255.0, 30 / 255.0, 40 / 255.0});
    stream.start(25ms, [](const std::string&) {});
    const std::string show = dir.path() / "show";
    // ola_recorder 0.10.9 overlooks its --duration while frames keep coming;
    // an interrupt ends it, and it saves what it recorded.
    olad.client({"timeout", "-s", "INT", "2", "ola_recorder", "-r", show, "-u", "1"});
    std::ifstream recorded(show);
    std::string line;
    bool seen = false;
    while (std::getline(recorded, line))
        seen = seen || line.rfind("1 10,20,30,40", 0) == 0;
    EXPECT_TRUE(seen) << "olad recorded no frame with our levels on universe 1";
}

}  // namespace
}  // namespace tavrelo
