// sACN's multicast on the loopback of a network namespace of its own
// (with-multicast-netns.sh routes 224.0.0.0/4 there): each universe to its
// group, discovery to its own, and the listener that hears another source
// on a universe the agent drives, and never itself.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <sacn/packet.hpp>

#include "netns_guard.hpp"
#include "tavrelo/artnet_out/sacn_listener.hpp"
#include "tavrelo/artnet_out/sacn_sender.hpp"
#include "udp_receiver.hpp"

namespace tavrelo {
namespace {

using namespace std::chrono_literals;

// Bytes 6 and 8 hold 0x4_ and 0x8_, the version and variant places of a version 4 UUID. The two
// CIDs differ in every byte, and the listener is given kOurs to tell its own packets from those of
// kTheirs.
const sacn::Cid kOurs = {1, 1, 1, 1, 1, 1, 0x41, 1, 0x81, 1, 1, 1, 1, 1, 1, 1};
const sacn::Cid kTheirs = {2, 2, 2, 2, 2, 2, 0x42, 2, 0x82, 2, 2, 2, 2, 2, 2, 2};

// A socket on the sACN port, a member of the groups of `universes`.
class GroupReceiver {
  public:
    // Nothing is thrown or asserted here. A failed bind or join is kept in bound_ or joined_, and
    // the test has to check ready() before it waits for packets.
    explicit GroupReceiver(const std::vector<std::uint16_t>& universes) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // SO_REUSEADDR has to be set before bind(), so that sockets which also set it can share
        // the sACN port.
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(sacn::kPort);
        // Bound to the wildcard address because one socket serves several groups; a bind to one
        // group's address would drop the datagrams of the others.
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0;
        for (const std::uint16_t universe : universes) {
            ip_mreq request{};
            ::inet_pton(AF_INET, sacn::multicast_address(universe).c_str(), &request.imr_multiaddr);
            ::inet_pton(AF_INET, "127.0.0.1", &request.imr_interface);
            // The && makes this sticky: after one failed join the remaining joins are skipped and
            // joined_ stays false.
            joined_ = joined_ && ::setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request,
                                              sizeof request) == 0;
        }
    }
    ~GroupReceiver() { ::close(fd_); }
    bool ready() const { return bound_ && joined_; }
    std::optional<artnet::testing::Datagram> receive() {
        return artnet::testing::receive_on(fd_, 2s);
    }

  private:
    int fd_ = -1;
    bool bound_ = false;
    // Starts true since the joins are and-ed into it; an empty list of universes therefore counts
    // as joined.
    bool joined_ = true;
};

// A data packet from another console to `universe`'s group.
void send_from_them(std::uint16_t universe, std::uint8_t options = 0) {
    // The sequence field is not set, so a run of these packets does not count up as a real
    // console's would.
    sacn::DataPacket packet;
    packet.cid = kTheirs;
    packet.source_name = "Пульт B";
    packet.priority = 150;
    packet.universe = universe;
    packet.options = options;
    packet.dmx = {9, 9, 9};
    const sacn::Bytes bytes = sacn::build_data(packet);
    // Each call opens a socket of its own, so the source port can change from packet to packet
    // while the CID and the address stay the same.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(sacn::kPort);
    ::inet_pton(AF_INET, sacn::multicast_address(universe).c_str(), &to.sin_addr);
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ::close(fd);
}

TEST(SacnMulticast, EachUniverseGoesToItsGroupAndDiscoveryToItsOwn) {
    ASSERT_TRUE(artnet::testing::only_loopback_interface()) << artnet::testing::kNeedsNetns;
    // The groups are joined before the first send, because a multicast datagram is not kept for a
    // member that joins later.
    GroupReceiver node({7, sacn::kDiscoveryUniverse});
    ASSERT_TRUE(node.ready()) << "no multicast on the loopback (run under with-multicast-netns.sh)";
    SacnSender sender(kOurs, "TAVRELO Vadozu TAV-1");
    ASSERT_TRUE(SacnSender::multicasts(sender.host)) << "the field left empty multicasts";
    const std::vector<std::uint8_t> slots{10, 20};
    sender.send_universe(7, slots);
    auto datagram = node.receive();
    ASSERT_TRUE(datagram.has_value()) << "nothing on 239.255.0.7";
    auto parsed = sacn::parse(*datagram);
    ASSERT_TRUE(std::holds_alternative<sacn::DataPacket>(parsed));
    EXPECT_EQ(std::get<sacn::DataPacket>(parsed).universe, 7);
    EXPECT_EQ(std::get<sacn::DataPacket>(parsed).dmx, slots);

    // This has to follow send_universe(): the page lists what the sender has sent, here only 7.
    // The first tick with something to list sends at once, without a wait of ten seconds.
    sender.discovery_tick(std::chrono::steady_clock::now());
    datagram = node.receive();
    ASSERT_TRUE(datagram.has_value()) << "nothing on 239.255.250.214";
    parsed = sacn::parse(*datagram);
    ASSERT_TRUE(std::holds_alternative<sacn::DiscoveryPage>(parsed));
    EXPECT_EQ(std::get<sacn::DiscoveryPage>(parsed).universes, std::vector<std::uint16_t>{7});
    EXPECT_EQ(sender.discovery_failure(), "");
}

TEST(SacnMulticast, TheListenerHearsAnotherSourceOnceAndNeverItself) {
    ASSERT_TRUE(artnet::testing::only_loopback_interface()) << artnet::testing::kNeedsNetns;
    // These three are shared with the listener's callback and are declared before the listener, so
    // they are destroyed after it. Each access to reports below holds the mutex.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ForeignSacn> reports;
    SacnListener listener(sacn::kPort, kOurs, [&](const ForeignSacn& report) {
        const std::lock_guard lock(mutex);
        reports.push_back(report);
        changed.notify_all();
    });
    listener.set_watched({7});

    // Ours, another's goodbye, another's on a universe we do not drive.
    SacnSender ours(kOurs, "TAVRELO Vadozu TAV-1");
    const std::vector<std::uint8_t> slots{1};
    // Five rounds of three packets, and none may lead to a report: universe 7 gets our own CID and
    // a terminated stream, universe 8 is not watched.
    for (int i = 0; i < 5; ++i) {
        ours.send_universe(7, slots);
        send_from_them(7, sacn::kOptionTerminated);
        send_from_them(8);
    }
    {
        std::unique_lock lock(mutex);
        // The message is evaluated only when the expectation fails, which means reports has a
        // front() to name.
        EXPECT_FALSE(changed.wait_for(lock, 2500ms, [&] { return !reports.empty(); }))
            << "reported: " << reports.front().sources.front().name;
    }
    // Silence alone would also come from a listener that received nothing, so the packet count
    // shows that the wait above tested the filter.
    EXPECT_GE(listener.packets(), 5u) << "the listener heard the group";

    for (int i = 0; i < 20; ++i)
        send_from_them(7);
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return !reports.empty(); }));
    // A reference into the vector: a further push_back could move the elements, so report is not
    // read again once the lock is released.
    const ForeignSacn& report = reports.front();
    EXPECT_EQ(report.universe, 7);
    EXPECT_EQ(report.source_count, 1u);
    ASSERT_EQ(report.sources.size(), 1u);
    EXPECT_EQ(report.sources[0].name, "Пульт B");
    EXPECT_EQ(report.sources[0].ip, "127.0.0.1");
    EXPECT_EQ(report.sources[0].priority, 150);
    EXPECT_EQ(report.sources[0].cid, "02020202-0202-4202-8202-020202020202");
    lock.unlock();
    // The lock is released for the sleep; if it were held, a second report would block in the
    // callback and the size would stay 1 whatever the listener did.
    std::this_thread::sleep_for(1500ms);
    lock.lock();
    EXPECT_EQ(reports.size(), 1u) << "twenty packets, one report";
}

}  // namespace
}  // namespace tavrelo
