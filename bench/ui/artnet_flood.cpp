// A hostile network against an unattended site: the real window (offscreen,
// the tester in view, stream on, broker away, three spectra measured during
// the outage waiting in the outbox) while another process floods the
// Art-Net port from many loopback addresses (127.0.0.0/8), one kind of
// packet per phase:
//   - ArtPollReply nobody asked for,
//   - ArtPollReply while the tester polls (as if answering it),
//   - ArtPoll (would the agent reflect them?),
//   - ArtDmx on the agent's universe from ever new sources.
// Per phase: the process's RSS growth, the longest UI stall, the stream's
// gap p99, the agent's replies against their bound, the conflict events
// and spectra in the outbox. Run inside a network namespace of its own with
// only the loopback up (it binds the Art-Net port):
//   unshare --net --map-root-user sh -c 'ip link set lo up && bench_artnet_flood [seconds]'
#include <QApplication>
#include <QPushButton>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "artnet/constants.hpp"
#include "artnet/discovery.hpp"
#include "artnet/packet.hpp"
#include "netns_guard.hpp"
#include "percentile.hpp"
#include "site_home.hpp"
#include "tavrelo/artnet_out/listener_bounds.hpp"
#include "tavrelo/mqtt_link/mqtt_link.hpp"
#include "tavrelo/testing/scratch_dir.hpp"
#include "tavrelo/ui/main_window.hpp"
#include "tavrelo/ui/pages/page_artnet.hpp"
#include "tavrelo/write_queue.hpp"
#include "udp_arrivals.hpp"
#include "ui_stall_probe.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using tavrelo::bench::percentile;

constexpr int kUniverse = 100;
constexpr int kPacketsPerSecond = 1000;

enum class Kind { Reply, ReplyWhilePolling, Poll, Dmx };

const char* name_of(Kind kind) {
    switch (kind) {
    case Kind::Reply:
        return "ArtPollReply, unasked";
    case Kind::ReplyWhilePolling:
        return "ArtPollReply, while polling";
    case Kind::Poll:
        return "ArtPoll";
    default:
        return "ArtDmx, new sources";
    }
}

artnet::Bytes packet_of(Kind kind, std::uint32_t n) {
    if (kind == Kind::Poll)
        return artnet::build_artpoll();
    if (kind == Kind::Dmx)
        return artnet::build_artdmx_raw(kUniverse, artnet::Bytes{255, 255, 255, 255});
    artnet::PollReply reply;
    reply.short_name = "Forged " + std::to_string(n);
    reply.long_name = "A node that is not there, number " + std::to_string(n);
    reply.num_ports = 1;
    reply.port_types[0] = artnet::PORT_OUTPUTS_ARTNET;
    return artnet::build_artpollreply(reply);
}

// The n-th forged source: 127.1.0.0 and up, each address once.
in_addr_t source(std::uint32_t n) {
    return htonl((127u << 24) | ((1u << 16) + n));
}

// Another process, so that its sockets and memory are not the agent's: it
// sends `kind` from a new address each time for `seconds`, then ends.
pid_t flood(Kind kind, int seconds) {
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(artnet::DEFAULT_PORT);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    std::uint32_t sent = 0;
    while (Clock::now() < end) {
        const auto due = start + std::chrono::microseconds(1000000LL * sent / kPacketsPerSecond);
        if (Clock::now() < due)
            std::this_thread::sleep_until(due);
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = source(sent);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0) {
            const artnet::Bytes packet = packet_of(kind, sent);
            ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to),
                     sizeof to);
        }
        ::close(fd);
        ++sent;
    }
    std::_Exit(0);
}

// The outbox's entries by kind: spectra and conflict events.
std::pair<int, int> outbox_counts(const std::filesystem::path& dir) {
    tavrelo::disk_writer().flush(std::chrono::seconds(30));
    int spectra = 0;
    int conflicts = 0;
    std::error_code ec;
    for (const auto& item : std::filesystem::directory_iterator(dir, ec)) {
        const std::string text = tavrelo::testing::slurp(item.path());
        spectra += text.find("\"type\": \"spectrum\"") != std::string::npos;
        conflicts += text.find("\"type\": \"artnet_conflict\"") != std::string::npos;
    }
    return {spectra, conflicts};
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    if (!artnet::testing::only_loopback_interface()) {
        std::fprintf(stderr, "bench_artnet_flood: %s\n", artnet::testing::kNeedsNetns);
        return 2;
    }
    const tavrelo::testing::ScratchDir home("tavrelo-bench-flood");
    setenv("TAVRELO_AGENT_HOME", home.path().c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    tavrelo::bench::UdpArrivals node;  // where the stream goes
    tavrelo::testing::spit(home.path() / "agent.json",
                           R"({"artnet": {"host": "127.0.0.1", "port": )" +
                               std::to_string(node.port()) + R"(, "universe": 100}})");
    QApplication app(argc, argv);
    tavrelo::MainWindow window;
    window.resize(1200, 900);
    window.show();
    window.findChild<QPushButton*>(QStringLiteral("nav_2"))->click();  // the tester in view
    auto* tester = window.findChild<tavrelo::PageArtNet*>();
    tavrelo::bench::UiStallProbe::idle(1000);
    // Three spectra measured while the broker is away.
    const std::vector<double> nm(401, 0.0);
    for (int i = 0; i < 3; ++i)
        window.link()->publish_spectrum(nm, std::vector<double>(401, 1.0 + i),
                                        tavrelo::Record::object());
    tavrelo::bench::UiStallProbe::idle(500);

    std::printf("%-28s %8s %10s %10s %10s %12s %10s %8s\n", "flood (1000 packets/s)", "packets",
                "RSS +MB", "UI stall", "gap p99", "replies", "conflicts", "spectra");
    const Kind kinds[] = {Kind::Reply, Kind::ReplyWhilePolling, Kind::Poll, Kind::Dmx};
    for (const Kind kind : kinds) {
        if (kind == Kind::ReplyWhilePolling)
            window.findChild<QPushButton*>(QStringLiteral("find_nodes"))->click();
        tavrelo::bench::UiStallProbe::idle(300);
        node.take();
        const long rss_before = tavrelo::bench::rss_kib();
        const std::uint64_t replies_before = tester->watch().listener()->polls_answered();
        tavrelo::bench::UiStallProbe probe;
        probe.start();
        const pid_t flooder = flood(kind, seconds);
        tavrelo::bench::UiStallProbe::idle(seconds * 1000 + 500);
        ::waitpid(flooder, nullptr, 0);
        tavrelo::bench::UiStallProbe::idle(1500);  // what was in flight settles
        const double stall = probe.stop();
        const long rss_after = tavrelo::bench::rss_kib();
        std::vector<double> gaps;
        const auto arrivals = node.take();
        for (std::size_t i = 1; i < arrivals.size(); ++i)
            gaps.push_back(
                std::chrono::duration<double, std::milli>(arrivals[i].when - arrivals[i - 1].when)
                    .count());
        const std::uint64_t replies = tester->watch().listener()->polls_answered() - replies_before;
        const auto [spectra, conflicts] = outbox_counts(home.path() / "outbox");
        const std::string bound = std::to_string(replies) + "/" +
                                  std::to_string(tavrelo::PollAnswers::kMaxPerSecond * seconds);
        std::printf("%-28s %8d %10.2f %7.1f ms %7.2f ms %12s %10d %6d/3\n", name_of(kind),
                    seconds * kPacketsPerSecond,
                    static_cast<double>(rss_after - rss_before) / 1024.0, stall,
                    percentile(gaps, 0.99), bound.c_str(), conflicts, spectra);
        std::fflush(stdout);
    }
    std::printf("nodes listed at the end: %zu (bound %zu)\n", tester->watch().nodes().size(),
                tavrelo::NodeBook::kMaxNodes);
    std::printf("goals: RSS growth < 2 MB, UI stall < 50 ms, gap p99 < 30 ms, replies within "
                "20 a second, every spectrum kept\n");
    tavrelo::flush_writers(std::chrono::seconds(60));
    return 0;
}
