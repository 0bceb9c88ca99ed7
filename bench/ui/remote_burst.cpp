// The stream while the service drives the lights hard: the real window in
// remote control, connected to a TLS loopback broker, the service's side
// sending 512-channel "set_levels" at 5 and 20 Hz (the same mapping every
// time, or two mappings in turn), the window switching screens every
// 250 ms as an operator or a test tool would, and one busy process beside
// it on the machine. Per row: the gaps between packets of universe 100 on
// the wire (p50, p99, max), and how long after it was published each
// command's levels were on the wire (p50, p99, max), and the longest turn
// of the window's event loop (ms).
// Usage: bench_remote_burst [seconds per row]   (default 10)
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "percentile.hpp"
#include "site_home.hpp"
#include "tavrelo/testing/scratch_dir.hpp"
#include "tavrelo/ui/main_window.hpp"
#include "tavrelo/write_queue.hpp"
#include "test_broker.hpp"
#include "udp_arrivals.hpp"
#include "ui_stall_probe.hpp"

namespace {

using tavrelo::bench::percentile;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

const std::string kDevice = "TAV-BRST";
const std::string kCmd = "tavrelo/agent/" + kDevice + "/cmd";
const std::string kStatus = "tavrelo/agent/" + kDevice + "/status";
constexpr int kUniverse = 100;
constexpr int kChannels = 512;

// Every channel of universe 100 at `value`/255; mapping B lists the
// addresses backwards, so that B and A are different mappings.
std::string command(int value, bool mapping_b) {
    std::string text = R"({"type": "set_levels", "channels": [)";
    const std::string level = std::to_string(value / 255.0);
    for (int i = 0; i < kChannels; ++i) {
        const int address = mapping_b ? kChannels - i : i + 1;
        if (i > 0)
            text += ", ";
        text += R"({"universe": 100, "address": )" + std::to_string(address) +
                R"(, "level": )" + level + "}";
    }
    return text + "]}";
}

// A process that keeps one core busy until it is killed.
class BusyProcess {
  public:
    BusyProcess() {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives a benchmark that died
            volatile unsigned long spin = 0;
            for (;;)
                spin = spin + 1;
        }
    }
    ~BusyProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

  private:
    pid_t pid_ = -1;
};

struct Row {
    const char* name;
    double hz;
    bool alternate;
};

struct Figures {
    std::vector<double> gaps;
    std::vector<double> lags;
    double longest_turn_ms = 0;  // of the window's event loop
    int published = 0;
};

Figures run_row(const Row& row, int seconds, tavrelo::mqtt_testing::ServiceClient& service,
                tavrelo::bench::UdpArrivals& node) {
    struct Sent {
        int value;
        Clock::time_point at;
    };
    std::vector<Sent> sent;
    node.take();
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / row.hz));
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    auto next = start;
    std::vector<tavrelo::bench::Arrival> arrivals;
    int i = 0;
    double longest_turn_ms = 0;
    while (Clock::now() < end) {
        const auto turn = Clock::now();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        longest_turn_ms = std::max(longest_turn_ms, Ms(Clock::now() - turn).count());
        if (Clock::now() >= next) {
            const int value = 1 + i % 254;  // never the value of the command before
            // Timed from before the publish: the agent may have the levels
            // on the wire before the call returns.
            const std::string text = command(value, row.alternate && i % 2 == 1);
            sent.push_back({value, Clock::now()});
            service.publish(kCmd, text);
            ++i;
            next += period;
        }
        for (auto& a : node.take())
            arrivals.push_back(std::move(a));
    }
    tavrelo::bench::UiStallProbe::idle(300);  // the last command's packets
    for (auto& a : node.take())
        arrivals.push_back(std::move(a));

    Figures figures;
    figures.published = static_cast<int>(sent.size());
    figures.longest_turn_ms = longest_turn_ms;
    Clock::time_point last{};
    for (const auto& a : arrivals) {
        if (a.bytes.size() < 19 || (a.bytes[14] | (a.bytes[15] << 8)) != kUniverse)
            continue;
        if (last != Clock::time_point{})
            figures.gaps.push_back(Ms(a.when - last).count());
        last = a.when;
    }
    // A command's levels are on the wire with the first packet after it
    // that carries its value; one a newer command replaced never is.
    std::size_t from = 0;
    for (const Sent& s : sent) {
        for (std::size_t k = from; k < arrivals.size(); ++k) {
            const auto& a = arrivals[k];
            if (a.when < s.at || a.bytes.size() < 19 ||
                (a.bytes[14] | (a.bytes[15] << 8)) != kUniverse)
                continue;
            if (a.bytes[18] == s.value) {
                figures.lags.push_back(Ms(a.when - s.at).count());
                from = k;
                break;
            }
        }
    }
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    tavrelo::mqtt_testing::TestBroker broker;
    tavrelo::bench::UdpArrivals node;
    const tavrelo::testing::ScratchDir home("tavrelo-bench-burst");
    tavrelo::bench::prepare_site_home(home.path(), broker.port(), kDevice, node.port());
    tavrelo::mqtt_testing::ServiceClient service(broker.port(), {kStatus});

    QApplication app(argc, argv);
    tavrelo::MainWindow window;
    window.show();
    if (!tavrelo::bench::await_online(service, kStatus)) {
        std::fprintf(stderr, "the agent did not come online\n");
        return 1;
    }
    window.findChild<QComboBox*>(QStringLiteral("mode"))->setCurrentIndex(1);

    // The operator's side: a screen switch every 250 ms, the Art-Net
    // tester among them.
    std::vector<QPushButton*> screens;
    for (int k = 0; k < 5; ++k)
        screens.push_back(window.findChild<QPushButton*>(QStringLiteral("nav_%1").arg(k)));
    int shown = 0;
    QTimer switcher;
    QObject::connect(&switcher, &QTimer::timeout, [&] {
        shown = (shown + 1) % 5;
        screens[static_cast<std::size_t>(shown)]->click();
    });
    switcher.start(250);

    const BusyProcess busy;
    const Row rows[] = {
        {"same mapping, 5 Hz", 5, false},
        {"same mapping, 20 Hz", 20, false},
        {"two mappings in turn, 5 Hz", 5, true},
        {"two mappings in turn, 20 Hz", 20, true},
    };
    std::printf("512-channel set_levels through the broker, screens switching every 250 ms, one "
                "busy process; %d s per row (goal: gap p99 < 30 ms, lag < 100 ms)\n",
                seconds);
    std::printf("%-30s %8s %8s %8s   %8s %8s %8s   %9s %s\n", "commands", "gap p50", "p99",
                "max", "lag p50", "p99", "max", "UI stall", "applied");
    std::fflush(stdout);
    for (const Row& row : rows) {
        const Figures f = run_row(row, seconds, service, node);
        std::printf("%-30s %8.1f %8.1f %8.1f   %8.1f %8.1f %8.1f   %9.1f %zu of %d\n",
                    row.name, percentile(f.gaps, 0.5), percentile(f.gaps, 0.99),
                    percentile(f.gaps, 1.0), percentile(f.lags, 0.5), percentile(f.lags, 0.99),
                    percentile(f.lags, 1.0), f.longest_turn_ms, f.lags.size(), f.published);
        std::fflush(stdout);
    }
    // What the window handed to the disk writer is written before the
    // home and the statics it uses go away.
    tavrelo::flush_writers(std::chrono::seconds(60));
    return 0;
}
