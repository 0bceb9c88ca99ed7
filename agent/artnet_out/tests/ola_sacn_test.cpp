// The stream speaking sACN to a receiver nobody on the team wrote: olad's
// E1.31 plugin, its first input port on universe 1, in a network namespace
// of its own (with-veth-netns.sh: the plugin looks for an interface other
// than the loopback, so the namespace has a virtual pair joined only to
// itself). OLA records the levels of our multicast stream, a blackout, and
// says in its log that it took our source and our termination.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>

#include <sacn/cid.hpp>

#include "olad.hpp"
#include "tavrelo/artnet_out/stream.hpp"
#include "tavrelo/testing/scratch_dir.hpp"

namespace tavrelo {
namespace {

using namespace std::chrono_literals;

const sacn::Cid kCid = {0x5a, 0xc0, 1, 2, 3, 4, 0x45, 6, 0x87, 8, 9, 10, 11, 12, 13, 14};

// Whether the show OLA recorded over `seconds` holds a frame of universe 1
// starting with `levels`.
bool recorded(const testing::Olad& olad, const testing::ScratchDir& dir, const std::string& levels,
              int seconds) {
    const std::string show = (dir.path() / "show").string();
    // ola_recorder 0.10.9 overlooks its --duration while frames keep coming;
    // an interrupt ends it, and it saves what it recorded.
    olad.client({"timeout", "-s", "INT", std::to_string(seconds), "ola_recorder", "-r", show, "-u",
                 "1"});
    std::ifstream file(show);
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind("1 " + levels, 0) == 0)
            return true;
    }
    return false;
}

TEST(OlaSacn, TakesOurStreamBlackoutAndTermination) {
    const testing::ScratchDir dir("tavrelo-olad-sacn");
    testing::Olad olad(dir, "e131",
                       "enabled = true\nip = 10.231.0.1\ninput_ports = 1\noutput_ports = 0\n"
                       "ignore_preview = true\nrevision = 0.46\n");
    ASSERT_TRUE(olad.started()) << "olad could not be started (scripts/setup.sh installs ola)";
    ASSERT_EQ(olad.wait_until_listening(), "");
    ASSERT_TRUE(olad.ready("E1.31")) << "olad's E1.31 device did not come up (run under "
                                        "with-veth-netns.sh): "
                                     << olad.log();
    olad.client({"ola_patch", "-d", "1", "-p", "0", "-u", "1", "-i"});

    // As the tester sends: the node field left empty, so each universe to
    // its multicast group.
    Stream stream(std::make_unique<ArtNetSender>("255.255.255.255", 6454));
    stream.set_sacn(std::make_unique<SacnSender>(kCid, "TAVRELO Vadozu TAV-OLA"));
    stream.set_protocol(Protocol::Sacn);
    stream.set_mapping({{1, 0}, {1, 1}, {1, 2}, {1, 3}},
                       {10 / 255.0, 20 / 255.0, 30 / 255.0, 40 / 255.0});
    stream.start(25ms, [](const std::string&) {});
    EXPECT_TRUE(recorded(olad, dir, "10,20,30,40", 2))
        << "olad recorded no frame with our levels on universe 1: " << olad.log();

    stream.go_dark();
    stream.send_now();
    EXPECT_TRUE(recorded(olad, dir, "0,0,0,0", 2)) << "the blackout did not reach olad";

    stream.set_running(false);
    std::this_thread::sleep_for(500ms);
    const std::string log = olad.log();
    const std::string cid = sacn::cid_text(kCid);
    EXPECT_NE(log.find("Added new E1.31 source: " + cid), std::string::npos) << log;
    EXPECT_NE(log.find("CID " + cid + " sent a termination for universe 1"), std::string::npos)
        << log;
}

}  // namespace
}  // namespace tavrelo
