// The window while a measurement series runs: the real main window
// (offscreen), the spectrometer on the real transport against the device
// emulator on a pseudo-terminal, "Серия замеров" open with its table and
// plots, the agent's own stream going to a receiver on 127.0.0.1. A sweep of
// 64 steps, one scan each: the longest UI stall while it runs (goal < 50 ms)
// and the stream's gap p99 meanwhile (goal < 30 ms).
//   bench_series_window [steps] [settle_s]
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "hpcs_emulator/emulator.hpp"
#include "percentile.hpp"
#include "tavrelo/testing/scratch_dir.hpp"
#include "tavrelo/ui/main_window.hpp"
#include "tavrelo/ui/pages/page_spectrometer.hpp"
#include "tavrelo/ui/pages/series_window.hpp"
#include "tavrelo/write_queue.hpp"
#include "udp_arrivals.hpp"
#include "ui_stall_probe.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using tavrelo::bench::UiStallProbe;

// Runs the event loop until `done` holds or `limit_ms` passed.
template <typename Done>
bool idle_until(Done done, int limit_ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(limit_ms);
    // The condition is tested before the clock, so one that already holds, or that came true
    // during the last 20 ms slice, counts as success even past the limit. A timeout is noticed
    // between slices, so the wait can run over by about one slice.
    while (!done()) {
        if (Clock::now() > end)
            return false;
        UiStallProbe::idle(20);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, so such an argument ends up as 2 steps, not as
    // the default 64.
    const int steps = argc > 1 ? std::max(2, std::atoi(argv[1])) : 64;
    const double settle_s = argc > 2 ? std::max(0.0, std::atof(argv[2])) : 0.1;
    tavrelo::bench::UdpArrivals node;
    const tavrelo::testing::ScratchDir home("tavrelo-bench-series-window");
    setenv("TAVRELO_AGENT_HOME", home.path().c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    // A platform chosen by the caller is kept. This has to come before the QApplication, which
    // picks its platform plugin when it is constructed.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The receiver's port is known only at run time, so the config is written after the receiver
    // exists and before the window is built. Universe 1 here is the one the gap filter below looks
    // for.
    tavrelo::testing::spit(home.path() / "agent.json",
                           R"({"artnet": {"host": "127.0.0.1", "port": )" +
                               std::to_string(node.port()) + R"(, "universe": 1}})");
    // Declared before the window, so it is destroyed after it and the terminal's other end
    // outlives the page using it.
    hpcs_emu::Emulator device;
    QApplication app(argc, argv);
    tavrelo::MainWindow window;
    window.resize(1200, 900);
    window.show();

    auto* spectrometer = window.findChild<tavrelo::PageSpectrometer*>();
    auto* ports = spectrometer->findChild<QComboBox*>(QStringLiteral("port_list"));
    // addItem appends, so the emulator's path is the last entry and count() - 1 selects it
    // whatever ports were listed before.
    ports->addItem(QString::fromStdString(device.slave_path()));
    ports->setCurrentIndex(ports->count() - 1);
    spectrometer->findChild<QPushButton*>(QStringLiteral("connect"))->click();
    if (!idle_until([&] { return spectrometer->spec().connected(); }, 30000)) {
        std::fprintf(stderr, "bench_series_window: the emulated device did not connect\n");
        return 1;
    }
    spectrometer->findChild<QPushButton*>(QStringLiteral("series"))->click();
    tavrelo::SeriesWindow* series = window.series_window();
    series->resize(1000, 800);

    QStringList levels;
    // Levels climb evenly and end at full: with 64 steps they run 0.015625, 0.03125 and so on to
    // 1. Zero is left out.
    for (int i = 1; i <= steps; ++i)
        levels << QString::number(static_cast<double>(i) / steps, 'g', 6);
    series->findChild<QLineEdit*>(QStringLiteral("series_name"))->setText(QStringLiteral("Замер"));
    series->findChild<QLineEdit*>(QStringLiteral("series_channels"))->setText(QStringLiteral("1"));
    series->findChild<QLineEdit*>(QStringLiteral("series_levels"))->setText(levels.join(", "));
    series->findChild<QSpinBox*>(QStringLiteral("series_scans"))->setValue(1);
    series->findChild<QDoubleSpinBox*>(QStringLiteral("series_settle"))->setValue(settle_s);
    // Work set off by opening the window and filling the fields gets a second to run out before
    // the probe starts.
    UiStallProbe::idle(1000);

    node.take();
    UiStallProbe probe;
    probe.start();
    const auto start = Clock::now();
    series->findChild<QPushButton*>(QStringLiteral("series_start"))->click();
    // Checked straight after the click, with no turn of the event loop between, so a refused start
    // is reported with the window's own error text instead of being waited on.
    if (!series->running()) {
        std::fprintf(stderr, "bench_series_window: the series did not start: %s\n",
                     series->findChild<QLabel*>(QStringLiteral("series_error"))
                         ->text()
                         .toStdString()
                         .c_str());
        return 1;
    }
    // Ten seconds are allowed per step, so 64 steps may take up to 640 s.
    const bool ended = idle_until([&] { return !series->running(); }, steps * 10000);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    // Stopped before the packets are sorted, so that work does not count as a stall.
    const double stall = probe.stop();
    // The gaps of the series' universe (the tester's own mapping may send
    // another one beside it).
    std::vector<double> gaps;
    Clock::time_point last{};
    std::map<int, int> frames;
    for (const auto& arrival : node.take()) {
        if (arrival.bytes.size() < 18)
            continue;
        // An ArtDmx header is 18 bytes long and carries the universe low byte first: bytes 44 and
        // 1 give 44 + 256 = 300.
        const int universe = arrival.bytes[14] | (arrival.bytes[15] << 8);
        ++frames[universe];
        if (universe != 1)
            continue;
        // A default time point means no packet of this universe has been seen yet. Packets at 0,
        // 25 and 50 ms give two gaps of 25.
        if (last != Clock::time_point{})
            gaps.push_back(std::chrono::duration<double, std::milli>(arrival.when - last).count());
        last = arrival.when;
    }
    const QString state = series->findChild<QLabel*>(QStringLiteral("series_state"))->text();
    std::printf("series of %d steps, settle %.2f s, 1 scan a step, window open: %.1f s, %s\n",
                steps, settle_s, wall, ended ? state.toStdString().c_str() : "не закончилась");
    for (const auto& [universe, count] : frames)
        std::printf("universe %d: %d frames\n", universe, count);
    std::printf("longest UI stall meanwhile: %.1f ms (goal < 50 ms)\n", stall);
    std::printf("stream on the series' universe: %zu frames, gap p50 %.2f ms, p99 %.2f ms, max %.2f ms "
                "(goal p99 < 30 ms)\n",
                gaps.size() + 1, tavrelo::bench::percentile(gaps, 0.5),
                tavrelo::bench::percentile(gaps, 0.99),
                gaps.empty() ? 0.0 : *std::max_element(gaps.begin(), gaps.end()));
    tavrelo::flush_writers(std::chrono::seconds(60));
    // A series that timed out still prints its figures, but the exit code is 1.
    return ended ? 0 : 1;
}
