// Art-Net node discovery on the tester (offscreen), inside a network
// namespace with only the loopback: a ten-port gateway that nobody else
// hears sits at 127.0.0.2 on the Art-Net port and answers every poll, and
// the stream goes to a receiver of its own at 127.0.0.2 too.
//   - time from "Найти узлы" to the first node in the list (fresh screens);
//   - the agent's CPU with the stream alone, then with discovery polling;
//   - the stream's gaps while discovery polls.
// Usage: bench_node_discovery [seconds per phase]   (default 30)
#include <QApplication>
#include <QPushButton>
#include <QTreeWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "artnet/constants.hpp"
#include "artnet/discovery.hpp"
#include "cpu_time.hpp"
#include "netns_guard.hpp"
#include "percentile.hpp"
#include "tavrelo/config/config.hpp"
#include "tavrelo/testing/scratch_dir.hpp"
#include "tavrelo/ui/pages/page_artnet.hpp"
#include "tavrelo/write_queue.hpp"
#include "udp_peer.hpp"
#include "ui_stall_probe.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using tavrelo::bench::cpu_seconds;
using tavrelo::bench::percentile;

constexpr char kNodeIp[] = "127.0.0.2";
constexpr int kGatewayPorts = 10;

// A socket's own thread: `take` gets each datagram with its source.
class Listener {
  public:
    template <class Take>
    Listener(const artnet::testing::UdpPeer& socket, Take take)
        : fd_(socket.fd()), thread_([this, take] { run(take); }) {}
    ~Listener() {
        stop_ = true;
        thread_.join();
    }

  private:
    template <class Take>
    void run(Take take) {
        std::uint8_t buffer[1500];
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t size = sizeof from;
            const ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, 0,
                                         reinterpret_cast<sockaddr*>(&from), &size);
            if (n > 0)
                take(buffer, static_cast<std::size_t>(n), from);
        }
    }
    int fd_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    // Discovery polls the broadcast address of every network it finds:
    // only where there is none but the loopback.
    if (!artnet::testing::only_loopback_interface()) {
        std::fprintf(stderr, "bench_node_discovery: %s\n", artnet::testing::kNeedsNetns);
        return 2;
    }
    const tavrelo::testing::ScratchDir home("tavrelo-bench-discovery");
    setenv("TAVRELO_AGENT_HOME", home.path().c_str(), 1);
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    // The gateway: one reply per port to every poll, as a ten-port node does.
    std::atomic<int> polls{0};
    const artnet::testing::UdpPeer node_socket(kNodeIp, artnet::DEFAULT_PORT);
    const int node_fd = node_socket.fd();
    Listener node(node_socket, [&](const std::uint8_t* data, std::size_t n,
                                   const sockaddr_in& from) {
        if (!artnet::is_artpoll({data, n}))
            return;
        ++polls;
        for (int i = 0; i < kGatewayPorts; ++i) {
            artnet::PollReply reply;
            reply.ip = {127, 0, 0, 2};
            reply.short_name = "Gateway";
            reply.long_name = "Ten-port gateway, port " + std::to_string(i + 1);
            reply.bind_index = static_cast<std::uint8_t>(i + 1);
            reply.num_ports = 1;
            reply.port_types[0] = artnet::PORT_OUTPUTS_ARTNET;
            reply.sw_out[0] = static_cast<std::uint8_t>(i);
            const artnet::Bytes packet = artnet::build_artpollreply(reply);
            sockaddr_in to = from;
            to.sin_port = htons(artnet::DEFAULT_PORT);
            ::sendto(node_fd, packet.data(), packet.size(), 0,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to);
        }
    });
    // The stream's receiver, stamping each packet as it arrives.
    std::mutex mutex;
    std::vector<Clock::time_point> arrivals;
    const artnet::testing::UdpPeer rx_socket(kNodeIp, 0);
    Listener rx(rx_socket, [&](const std::uint8_t*, std::size_t, const sockaddr_in&) {
        const std::lock_guard lock(mutex);
        arrivals.push_back(Clock::now());
    });
    auto take_gaps = [&] {
        std::vector<Clock::time_point> got;
        {
            const std::lock_guard lock(mutex);
            got.swap(arrivals);
        }
        std::vector<double> gaps;
        for (std::size_t i = 1; i < got.size(); ++i)
            gaps.push_back(std::chrono::duration<double, std::milli>(got[i] - got[i - 1]).count());
        return gaps;
    };

    tavrelo::config::Json cfg = tavrelo::config::DEFAULTS();
    cfg["artnet"]["host"] = kNodeIp;
    cfg["artnet"]["port"] = rx_socket.port();
    tavrelo::AppState hub;

    // From the click to the first row, on fresh screens: each listens anew.
    std::vector<double> first_ms;
    for (int run = 0; run < 10; ++run) {
        tavrelo::PageArtNet page(&hub, cfg);
        page.show();
        tavrelo::bench::UiStallProbe::idle(100);
        auto* list = page.findChild<QTreeWidget*>(QStringLiteral("nodes"));
        const auto clicked = Clock::now();
        page.findChild<QPushButton*>(QStringLiteral("find_nodes"))->click();
        while (list->topLevelItemCount() == 0 && Clock::now() - clicked < std::chrono::seconds(5))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (list->topLevelItemCount() > 0)
            first_ms.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - clicked).count());
    }

    tavrelo::PageArtNet page(&hub, cfg);
    page.show();
    tavrelo::bench::UiStallProbe::idle(500);
    take_gaps();
    double cpu = cpu_seconds();
    auto start = Clock::now();
    tavrelo::bench::UiStallProbe::idle(seconds * 1000);
    const double stream_only =
        100.0 * (cpu_seconds() - cpu) / std::chrono::duration<double>(Clock::now() - start).count();
    const std::vector<double> quiet_gaps = take_gaps();

    page.findChild<QPushButton*>(QStringLiteral("find_nodes"))->click();
    const int polls_before = polls;
    cpu = cpu_seconds();
    start = Clock::now();
    tavrelo::bench::UiStallProbe::idle(seconds * 1000);
    const double with_discovery =
        100.0 * (cpu_seconds() - cpu) / std::chrono::duration<double>(Clock::now() - start).count();
    const std::vector<double> polling_gaps = take_gaps();
    const int nodes = page.findChild<QTreeWidget*>(QStringLiteral("nodes"))->topLevelItemCount();

    std::printf(
        "\"Найти узлы\" -> first node listed: p50 %.1f ms, max %.1f ms (%zu fresh screens)\n",
        percentile(first_ms, 0.5), percentile(first_ms, 1.0), first_ms.size());
    std::printf(
        "agent CPU over %d s: stream alone %.2f %%, stream and discovery %.2f %% of one "
        "core: discovery adds %.2f %% (goal < 1 %%; %d polls, %d rows listed)\n",
        seconds, stream_only, with_discovery, with_discovery - stream_only,
        polls.load() - polls_before, nodes);
    std::printf(
        "stream gap: alone p99 %.2f ms, while polling p99 %.2f ms, max %.2f ms "
        "(goal p99 < 30 ms)\n",
        percentile(quiet_gaps, 0.99), percentile(polling_gaps, 0.99),
        percentile(polling_gaps, 1.0));
    tavrelo::flush_writers(std::chrono::seconds(60));
    return 0;
}
