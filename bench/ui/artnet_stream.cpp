// The Art-Net tester's output as the wire sees it, on the real window
// (offscreen) with the stream going to a UDP receiver on 127.0.0.1: the
// stream's cadence, the agent's CPU while it streams and the window is idle,
// and the time from a finder slider move to its frame on the wire.
// The same stream over sACN after, in the same window, for its cadence and
// CPU beside Art-Net's.
// Usage: bench_artnet_stream [seconds]   (default 60, for each wire)
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QSlider>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cpu_time.hpp"
#include "percentile.hpp"
#include "tavrelo/config/config.hpp"
#include "tavrelo/testing/scratch_dir.hpp"
#include "tavrelo/ui/main_window.hpp"
#include "tavrelo/ui/pages/page_artnet.hpp"
#include "tavrelo/write_queue.hpp"
#include "udp_arrivals.hpp"
#include "ui_stall_probe.hpp"

namespace {

using tavrelo::bench::cpu_seconds;
using tavrelo::bench::percentile;

using Clock = std::chrono::steady_clock;

struct StreamFigures {
    std::size_t packets = 0;
    std::vector<double> gaps;
    double cpu_percent = 0.0;
};

// The stream as the receiver sees it over `seconds`, with the window idle,
// and the agent's CPU meanwhile.
StreamFigures measure(tavrelo::bench::UdpArrivals& rx, int seconds) {
    rx.take();
    const double cpu_before = cpu_seconds();
    const auto start = Clock::now();
    tavrelo::bench::UiStallProbe::idle(seconds * 1000);
    StreamFigures figures;
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    figures.cpu_percent = 100.0 * (cpu_seconds() - cpu_before) / wall;
    Clock::time_point last{};
    for (const auto& arrival : rx.take()) {
        ++figures.packets;
        if (last != Clock::time_point{})
            figures.gaps.push_back(
                std::chrono::duration<double, std::milli>(arrival.when - last).count());
        last = arrival.when;
    }
    return figures;
}

void report(const char* wire, int seconds, const StreamFigures& f) {
    std::printf("%-7s stream over %d s: %zu packets, gap p50 %.2f ms, p99 %.2f ms, max %.2f ms "
                "(goal p99 < 30 ms); agent CPU, window idle: %.2f %% of one core (goal < 2 %%)\n",
                wire, seconds, f.packets, percentile(f.gaps, 0.5), percentile(f.gaps, 0.99),
                percentile(f.gaps, 1.0), f.cpu_percent);
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    tavrelo::bench::UdpArrivals rx;
    const tavrelo::testing::ScratchDir home("tavrelo-bench-stream");
    setenv("TAVRELO_AGENT_HOME", home.path().c_str(), 1);
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    tavrelo::testing::spit(home.path() / "agent.json",
                           R"({"artnet": {"host": "127.0.0.1", "port": )" +
                               std::to_string(rx.port()) + R"(}, "sacn": {"port": )" +
                               std::to_string(rx.port()) + "}}");
    QApplication app(argc, argv);

    QElapsedTimer build;
    build.start();
    tavrelo::MainWindow window;
    window.show();
    const double window_ms = static_cast<double>(build.nsecsElapsed()) / 1e6;
    QElapsedTimer tester;
    tester.start();
    {
        tavrelo::config::Json cfg = tavrelo::config::DEFAULTS();
        cfg["artnet"]["host"] = "127.0.0.1";
        cfg["artnet"]["port"] = rx.port();
        tavrelo::AppState hub;
        tavrelo::PageArtNet page(&hub, cfg);
    }
    const double tester_ms = static_cast<double>(tester.nsecsElapsed()) / 1e6;

    tavrelo::bench::UiStallProbe::idle(500);
    const StreamFigures artnet = measure(rx, seconds);
    // Finder moves: each one a new value of cell 1, timed until a 530-byte
    // frame (18 header bytes and 512 slots) is seen.
    auto* cell = window.findChild<QSlider*>(QStringLiteral("finder_0"));
    std::vector<double> finder_ms;
    for (int i = 1; i <= 50; ++i) {
        rx.take();
        const auto moved = Clock::now();
        cell->setValue(i);
        bool seen = false;
        while (!seen && Clock::now() - moved < std::chrono::seconds(2)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            for (const auto& arrival : rx.take()) {
                if (arrival.bytes.size() == 530 && !seen) {
                    finder_ms.push_back(
                        std::chrono::duration<double, std::milli>(arrival.when - moved).count());
                    seen = true;
                }
            }
        }
        tavrelo::bench::UiStallProbe::idle(40);
    }

    report("Art-Net", seconds, artnet);
    // The same stream over sACN (unicast to the same receiver, so nothing
    // leaves the machine), in the same window.
    window.findChild<QComboBox*>(QStringLiteral("protocol"))->setCurrentIndex(1);
    tavrelo::bench::UiStallProbe::idle(500);
    const StreamFigures sacn = measure(rx, seconds);
    report("sACN", seconds, sacn);
    std::printf("sACN against Art-Net: CPU %+.2f points of one core (goal within 0.5)\n",
                sacn.cpu_percent - artnet.cpu_percent);
    std::printf("main window with all five screens built and shown: %.0f ms; the tester alone "
                "with its 512 finder cells: %.0f ms (goal < 500 ms)\n",
                window_ms, tester_ms);
    std::printf("finder slider move -> frame on the wire: p50 %.1f ms, p99 %.1f ms (%zu moves)\n",
                percentile(finder_ms, 0.5), percentile(finder_ms, 0.99), finder_ms.size());
    // What the window handed to the disk writer is written before the
    // home and the statics it uses go away.
    tavrelo::flush_writers(std::chrono::seconds(60));
    return 0;
}
