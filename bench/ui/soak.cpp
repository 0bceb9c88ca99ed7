// A soak of the whole site through the real window: the Art-Net stream on,
// the service sending remote "set_levels" at 20 Hz through a TLS loopback
// broker, and the broker killed (SIGKILL) and restarted every minute.
// Prints commands sent / acknowledged / carried out on the wire, the time
// from the broker being back to the agent's fresh online status (p50, max),
// and this process's RSS at the start and the end (the window, the link and
// the service's client all live in it; the broker does not).
// Usage: bench_soak [minutes] [seconds between broker kills]   (default 3, 60)
#include <QApplication>
#include <QComboBox>
#include <QListWidget>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "percentile.hpp"
#include "site_home.hpp"
#include "tavrelo/testing/scratch_dir.hpp"
#include "tavrelo/ui/main_window.hpp"
#include "tavrelo/write_queue.hpp"
#include "test_broker.hpp"
#include "udp_arrivals.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using tavrelo::bench::percentile;
using tavrelo::mqtt_testing::ServiceClient;

const std::string kDevice = "TAV-SOAK";
const std::string kCmd = "tavrelo/agent/" + kDevice + "/cmd";
const std::string kEvt = "tavrelo/agent/" + kDevice + "/evt";
const std::string kStatus = "tavrelo/agent/" + kDevice + "/status";
constexpr auto kCommandGap = std::chrono::milliseconds(50);  // 20 Hz
constexpr auto kBrokerDown = std::chrono::seconds(2);  // long enough for a failed retry
// The commands' own universe, away from the tester's stream.
constexpr int kUniverse = 100;
// Every command carries a number in two channels (1..251 each), so that the
// bytes on the wire say which command they carry out.
constexpr int kLevels = 251;


void pump_for(Clock::duration how_long) {
    const auto end = Clock::now() + how_long;
    while (Clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

std::string set_levels(int number) {
    const int first = 1 + number % kLevels;
    const int second = 1 + (number / kLevels) % kLevels;
    auto channel = [](int address, int level) {
        return R"({"universe": )" + std::to_string(kUniverse) + R"(, "address": )" +
               std::to_string(address) + R"(, "level": )" + std::to_string(level / 255.0) + "}";
    };
    return R"({"type": "set_levels", "channels": [)" + channel(1, first) + ", " +
           channel(2, second) + "]}";
}

// The command number an ArtDmx datagram of our universe carries, or -1.
int carried_number(const std::vector<std::uint8_t>& bytes) {
    // SubUni at offset 14, Net at 15, data from 18.
    if (bytes.size() < 20 || bytes[14] != kUniverse || bytes[15] != 0 || bytes[18] == 0 ||
        bytes[19] == 0)
        return -1;
    return (bytes[18] - 1) + (bytes[19] - 1) * kLevels;
}

// The service's client for a freshly started broker; waits for the agent's
// online status and returns how long that took, or a negative value.
double await_online(std::unique_ptr<ServiceClient>& service, int port, Clock::time_point back) {
    service = std::make_unique<ServiceClient>(port, std::vector<std::string>{kEvt, kStatus});
    const auto deadline = back + std::chrono::seconds(90);
    while (Clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        while (auto m = service->next(kStatus, std::chrono::milliseconds(0))) {
            if (m->payload.find("\"online\": true") != std::string::npos)
                return std::chrono::duration<double>(m->received - back).count();
        }
    }
    return -1.0;
}

}  // namespace

int main(int argc, char** argv) {
    const double minutes = argc > 1 ? std::max(0.1, std::atof(argv[1])) : 3.0;
    const int kill_every_s = argc > 2 ? std::max(5, std::atoi(argv[2])) : 60;
    tavrelo::mqtt_testing::TestBroker broker;
    tavrelo::bench::UdpArrivals node;
    const tavrelo::testing::ScratchDir home("tavrelo-bench-soak");
    tavrelo::bench::prepare_site_home(home.path(), broker.port(), kDevice, node.port());

    QApplication app(argc, argv);
    tavrelo::MainWindow window;
    window.show();
    std::unique_ptr<ServiceClient> service;
    if (await_online(service, broker.port(), Clock::now()) < 0) {
        std::fprintf(stderr, "the agent did not come online\n");
        return 1;
    }
    window.findChild<QComboBox*>(QStringLiteral("mode"))->setCurrentIndex(1);  // remote
    pump_for(std::chrono::milliseconds(500));
    const long rss_start = tavrelo::bench::rss_kib();
    auto* journal = window.findChild<QListWidget*>(QStringLiteral("journal"));
    const auto journal_lines = [journal] { return journal != nullptr ? journal->count() : 0; };

    long sent = 0;
    long acknowledged = 0;
    // One flag per command number: a set of the numbers grew by 40 bytes a
    // command, 0.6 MB in 14 minutes, which the RSS below counted as the
    // agent's.
    std::vector<bool> carried;
    std::size_t carried_count = 0;
    std::vector<double> reconnect_s;
    std::vector<long> rss_after_restart;  // a growth would show as a trend here
    std::vector<long> heap_after_restart;
    // The heap and the journal's length at the first restart after the
    // warm-up: the growth from there on is what a site would keep adding.
    constexpr auto kWarmUp = std::chrono::minutes(5);
    long heap_warm = -1;
    int journal_warm = 0;
    int lost_reconnects = 0;
    auto take_results = [&] {
        for (const auto& arrival : node.take()) {
            const int number = carried_number(arrival.bytes);
            if (number < 0)
                continue;
            const auto index = static_cast<std::size_t>(number);
            if (index >= carried.size())
                carried.resize(index + 1, false);
            if (!carried[index]) {
                carried[index] = true;
                ++carried_count;
            }
        }
        while (auto m = service->next(kEvt, std::chrono::milliseconds(0))) {
            if (m->payload == R"({"cmd": "set_levels", "ok": true})")
                ++acknowledged;
        }
    };

    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(minutes * 60.0));
    auto next_kill = start + std::chrono::seconds(kill_every_s);
    auto next_command = start;
    while (Clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        take_results();
        if (Clock::now() >= next_kill) {
            pump_for(std::chrono::milliseconds(300));  // the last acknowledgements
            take_results();
            broker.stop(SIGKILL);
            service.reset();
            pump_for(kBrokerDown);
            broker.start();
            const double took = await_online(service, broker.port(), Clock::now());
            if (took < 0)
                ++lost_reconnects;
            else
                reconnect_s.push_back(took);
            rss_after_restart.push_back(tavrelo::bench::rss_kib());
            heap_after_restart.push_back(tavrelo::bench::heap_in_use_kib());
            if (heap_warm < 0 && Clock::now() - start >= kWarmUp) {
                heap_warm = heap_after_restart.back();
                journal_warm = journal_lines();
            }
            next_kill = Clock::now() + std::chrono::seconds(kill_every_s);
            next_command = Clock::now();
        }
        if (Clock::now() >= next_command) {
            service->publish(kCmd, set_levels(static_cast<int>(sent)));
            ++sent;
            next_command += kCommandGap;
        }
    }
    pump_for(std::chrono::milliseconds(500));
    take_results();
    const long rss_end = tavrelo::bench::rss_kib();
    const long heap_end = tavrelo::bench::heap_in_use_kib();
    const int journal_lines_end = journal_lines();

    std::printf("soak: %.1f min, broker SIGKILLed and restarted every %d s (down %lld s)\n",
                minutes, kill_every_s, static_cast<long long>(kBrokerDown.count()));
    std::printf(
        "remote set_levels at 20 Hz: sent %ld, acknowledged %ld, carried out %zu "
        "(goal: every acknowledged one carried out, or replaced by a newer one that "
        "arrived with it)\n",
        sent, acknowledged, carried_count);
    if (reconnect_s.empty()) {
        std::printf("reconnects: none measured (%d never came back)\n", lost_reconnects);
    } else {
        std::printf("reconnect, broker back -> fresh online status: p50 %.2f s, max %.2f s over %zu "
                    "(%d never came back; goal p50 < 3 s)\n",
                    percentile(reconnect_s, 0.5),
                    *std::max_element(reconnect_s.begin(), reconnect_s.end()), reconnect_s.size(),
                    lost_reconnects);
    }
    std::printf("RSS: %.1f MB at the start, %.1f MB at the end\n",
                static_cast<double>(rss_start) / 1024.0, static_cast<double>(rss_end) / 1024.0);
    std::printf("RSS after each broker restart (MB):");
    for (const long kib : rss_after_restart)
        std::printf(" %.1f", static_cast<double>(kib) / 1024.0);
    std::printf("\nheap in use after each broker restart (MB):");
    for (const long kib : heap_after_restart)
        std::printf(" %.1f", static_cast<double>(kib) / 1024.0);
    std::printf("\n");
    // The journal keeps its last 2,000 lines: until it is full it grows by
    // the 12-18 lines a minute this soak writes. What it holds now, by
    // emptying it.
    double kib_a_line = 0.0;
    if (journal != nullptr) {
        const int lines = journal->count();
        const long before = tavrelo::bench::heap_in_use_kib();
        journal->clear();
        const long after = tavrelo::bench::heap_in_use_kib();
        kib_a_line = lines > 0 ? static_cast<double>(before - after) / lines : 0.0;
        std::printf("journal: %d lines held %.0f KB of the heap (%.2f KB a line)\n", lines,
                    static_cast<double>(before - after), kib_a_line);
    }
    if (heap_warm >= 0) {
        const int new_lines = journal_lines_end - journal_warm;
        const double journal_kib = new_lines * kib_a_line;
        const long growth = heap_end - heap_warm;
        std::printf(
            "heap after minute %lld: %+ld KB (goal < 512), of which the journal's %d new "
            "lines about %.0f KB; the rest %+.0f KB\n",
            static_cast<long long>(kWarmUp.count()), growth, new_lines, journal_kib,
            static_cast<double>(growth) - journal_kib);
    }
    // What the window handed to the disk writer is written before the
    // home and the statics it uses go away.
    tavrelo::flush_writers(std::chrono::seconds(60));
    return lost_reconnects == 0 ? 0 : 1;
}
