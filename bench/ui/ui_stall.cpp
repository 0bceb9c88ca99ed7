// Longest stall of the UI event loop for each operator action on the real
// main window (offscreen, with a throw-away agent home). The goal for every
// action is under 50 ms. Prints one row per action; then the file-writing
// actions again while another process writes and fsyncs a large file on the
// same disk, with the Art-Net stream's gaps meanwhile (goal p99 < 30 ms).
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QLabel>
#include <QLineEdit>

#include "hpcs_emulator/emulator.hpp"
#include "tavrelo/ui/pages/page_service.hpp"
#include "tavrelo/ui/pages/page_settings.hpp"
#include "tavrelo/ui/pages/page_spectrometer.hpp"
#include "tavrelo/ui/widgets/spectrum_view.hpp"

#include "loopback_socket.hpp"
#include "percentile.hpp"
#include "tavrelo/config/config.hpp"
#include "tavrelo/testing/scratch_dir.hpp"
#include "tavrelo/ui/main_window.hpp"
#include "tavrelo/write_queue.hpp"
#include "udp_arrivals.hpp"
#include "ui_stall_probe.hpp"

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using tavrelo::bench::UiStallProbe;

void report(const char* action, double stall_ms) {
    std::printf("%-52s %8.1f ms\n", action, stall_ms);
}

// Longest stall over `repeats` runs of `action`, each followed by `settle_ms`
// of idle event loop so that work handed to a worker comes back meanwhile.
double measure(const std::function<void()>& action, int repeats, int settle_ms) {
    UiStallProbe probe;
    probe.start();
    for (int i = 0; i < repeats; ++i) {
        action();
        UiStallProbe::idle(settle_ms);
    }
    return probe.stop();
}

double median(const std::vector<double>& values) {
    return tavrelo::bench::percentile(values, 0.5);
}

// Paint of the chart for a 2,000-point spectrum, median of 200 paints.
double chart_paint_ms() {
    tavrelo::SpectrumView view;
    view.resize(900, 260);
    std::vector<double> nm;
    std::vector<double> vals;
    for (int i = 0; i < 2000; ++i) {
        nm.push_back(380.0 + i * 0.31);
        vals.push_back(1.0 + std::sin(i * 0.01));
    }
    view.set_spectrum(nm, vals);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> ms;
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer t;
        t.start();
        view.render(&image);
        ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    return median(ms);
}

// Another program writing to the same disk, as a backup or a large copy
// does on a lab PC: a child process that writes 1 MiB blocks to a file in
// `dir`, fsyncing each, over and over. Ends with this object (SIGKILL to its
// own id), and by itself after two minutes at the latest.
class DiskPressure {
  public:
    explicit DiskPressure(const std::filesystem::path& dir) {
        const std::string path = (dir / "pressure.bin").string();
        // Made before the fork: the child of a threaded process must not
        // allocate (another thread may have held the allocator's lock).
        const std::vector<char> block(1 << 20, 'x');
        pid_ = ::fork();
        if (pid_ != 0)
            return;
        ::alarm(120);
        for (;;) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0)
                ::_exit(1);
            for (int i = 0; i < 256; ++i) {
                if (::write(fd, block.data(), block.size()) < 0)
                    break;
                ::fsync(fd);
            }
            ::close(fd);
        }
    }
    ~DiskPressure() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    DiskPressure(const DiskPressure&) = delete;
    DiskPressure& operator=(const DiskPressure&) = delete;

  private:
    pid_t pid_ = -1;
};

// Gaps between the stream's datagrams, p50 / p99 / max, in ms.
void report_stream(const char* when, tavrelo::bench::UdpArrivals& node) {
    std::vector<double> gaps;
    const auto arrivals = node.take();
    for (std::size_t i = 1; i < arrivals.size(); ++i)
        gaps.push_back(std::chrono::duration<double, std::milli>(arrivals[i].when -
                                                                 arrivals[i - 1].when)
                           .count());
    if (gaps.empty()) {
        std::printf("%-52s %s\n", when, "no datagrams");
        return;
    }
    std::printf("%-52s p50 %.1f  p99 %.1f  max %.1f ms (%zu datagrams)\n", when,
                tavrelo::bench::percentile(gaps, 0.5), tavrelo::bench::percentile(gaps, 0.99),
                *std::max_element(gaps.begin(), gaps.end()), arrivals.size());
}

std::size_t count_files(const std::filesystem::path& dir) {
    if (!std::filesystem::exists(dir))
        return 0;
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir),
                                                  std::filesystem::directory_iterator()));
}

void spectrometer_figures(tavrelo::MainWindow& window) {
    auto* page = window.findChild<tavrelo::PageSpectrometer*>();
    auto* ports = page->findChild<QComboBox*>(QStringLiteral("port_list"));
    auto* connect_button = page->findChild<QPushButton*>(QStringLiteral("connect"));
    auto* measure_button = page->findChild<QPushButton*>(QStringLiteral("measure"));

    // A device that never answers: the wake procedure runs to its end.
    hpcs_emu::Options silent;
    silent.asleep = true;
    hpcs_emu::Emulator emu(silent);
    ports->addItem(QString::fromStdString(emu.slave_path()));
    ports->setCurrentIndex(ports->count() - 1);
    UiStallProbe probe;
    probe.start();
    QElapsedTimer took;
    took.start();
    connect_button->click();
    while (page->connecting())
        UiStallProbe::idle(10);
    report("connect to a silent port (wake procedure, worker)", probe.stop());
    std::printf("  (the wake procedure itself took %.1f s)\n",
                static_cast<double>(took.elapsed()) / 1000.0);

    ports->setCurrentIndex(0);  // the simulated device
    connect_button->click();
    while (page->connecting())
        UiStallProbe::idle(5);
    const auto folder = tavrelo::config::HOME() / "measurements";
    std::vector<double> round_trip_ms;
    probe.start();
    for (int i = 0; i < 30; ++i) {
        const std::size_t before = count_files(folder);
        QElapsedTimer t;
        t.start();
        measure_button->click();
        while (count_files(folder) == before && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        round_trip_ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        UiStallProbe::idle(20);
    }
    report("simulated measurement, 30 times (chart, summary, file)", probe.stop());
    std::printf("%-52s %8.1f ms\n", "simulated measurement: button -> file on disk, p50",
                median(round_trip_ms));
}

// Reports the stall while `action` runs until `finished` holds, and how
// long that took.
void report_until(const char* what, const std::function<void()>& action,
                  const std::function<bool()>& finished) {
    UiStallProbe probe;
    probe.start();
    action();
    QElapsedTimer t;
    t.start();
    while (!finished() && t.elapsed() < 30000)
        UiStallProbe::idle(10);
    report(what, probe.stop());
    std::printf("  (it took %.1f s)\n", static_cast<double>(t.elapsed()) / 1000.0);
}

void service_figures(tavrelo::MainWindow& window) {
    // A service that never answers: connections wait in the backlog and
    // nothing is said, so every request waits its time-out.
    const tavrelo::bench::LoopbackSocket silent(SOCK_STREAM);
    const QString address = QStringLiteral("https://127.0.0.1:%1").arg(silent.port());
    auto* page = window.findChild<tavrelo::PageService*>();
    page->findChild<QLineEdit*>(QStringLiteral("service_address"))->setText(address);
    auto* check = page->findChild<QPushButton*>(QStringLiteral("check"));
    report_until("service check against a silent service", [&] { check->click(); },
                 [&] { return check->isEnabled(); });

    bool finished = false;
    QObject::connect(page, &tavrelo::PageService::connectFinished, [&] { finished = true; });
    auto* connect_link = page->findChild<QPushButton*>(QStringLiteral("connect_link"));
    report_until("connect: CA download from a silent service", [&] { connect_link->click(); },
                 [&] { return finished; });

    window.cfg()["service"]["address"] = address.toStdString();
    auto* settings = window.findChild<tavrelo::PageSettings*>();
    bool shown = false;
    QObject::connect(settings, &tavrelo::PageSettings::selfcheckShown, [&] { shown = true; });
    report_until("Settings self-check against a silent service", [&] { settings->_selfcheck(); },
                 [&] { return shown; });

    // A cached CA (any real certificate will do), and the broker port is the
    // silent one: the TLS handshake waits the whole connect time-out.
    std::filesystem::copy_file("/etc/ssl/certs/ca-certificates.crt",
                               tavrelo::config::HOME() / "ca.crt",
                               std::filesystem::copy_options::overwrite_existing);
    window.cfg()["service"]["mqtt_port"] = silent.port();
    finished = false;
    report_until("connect step to a broker port that never answers",
                 [&] { connect_link->click(); }, [&] { return finished; });
    std::printf("  (the step returns once TCP is up; the label then reads: %s)\n",
                page->findChild<QLabel*>(QStringLiteral("channel"))->text().toStdString().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const tavrelo::testing::ScratchDir home("tavrelo-bench-ui");
    setenv("TAVRELO_AGENT_HOME", home.path().c_str(), 1);
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // An address where nothing listens: the self-check's request fails at
    // once instead of waiting on the network. The Art-Net stream goes to
    // this machine only.
    tavrelo::bench::UdpArrivals node;  // the stream's receiver, on this machine
    tavrelo::testing::spit(home.path() / "agent.json",
                           R"({"service": {"address": "https://127.0.0.1:1"}, "artnet": {"host": "127.0.0.1", "port": )" +
                               std::to_string(node.port()) + "}}");
    QApplication app(argc, argv);
    tavrelo::MainWindow window;
    window.show();
    UiStallProbe::idle(200);

    std::printf("%-52s %11s\n", "operator action", "longest stall");
    report("switch between the five screens (50 times)", measure(
        [&, i = 0]() mutable { window._select(i++ % 5); }, 50, 20));

    // The service maps all 512 channels of a universe; then the tester
    // comes into view from another screen, again and again.
    {
        std::string levels = R"({"type": "set_levels", "channels": [)";
        for (int address = 1; address <= 512; ++address)
            levels += (address > 1 ? ", " : "") + std::string(R"({"universe": 100, "address": )") +
                      std::to_string(address) + R"(, "level": 0.5})";
        window._route_command(tavrelo::Record::parse(levels + "]}"));
        window._select(2);
        UiStallProbe::idle(500);
        window._select(0);
        UiStallProbe::idle(200);
        report("switch to the tester, 512 channels mapped (20 times)", measure(
            [&, i = 0]() mutable { window._select(i++ % 2 == 0 ? 2 : 0); }, 40, 50));
    }

    auto* tray_option = window.findChild<QCheckBox*>(QStringLiteral("opt_minimize_to_tray"));
    report("toggle a Settings option, saved at once (20 times)",
           measure([&] { tray_option->click(); }, 20, 20));

    // The self-check's box is modal; close it as soon as it shows.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->accept();
    });
    closer.start(2);
    auto* selfcheck = window.findChild<QPushButton*>(QStringLiteral("selfcheck"));
    report("Settings self-check, service unreachable (5 times)",
           measure([&] { selfcheck->click(); }, 5, 300));

    auto* fill = window.findChild<QPushButton*>(QStringLiteral("finder_full"));
    report("\"Залить всё 100%\" in the fixture finder (10 times)",
           measure([&] { fill->click(); }, 10, 50));

    spectrometer_figures(window);
    service_figures(window);
    std::printf("%-52s %8.2f ms\n", "chart paint, 2,000 points (median of 200)", chart_paint_ms());

    // The actions that write, again, while another program loads the disk.
    std::printf("\nunder disk pressure (another process writing and fsyncing 1 MiB blocks)\n");
    window._select(0);
    UiStallProbe::idle(300);
    node.take();
    UiStallProbe::idle(3000);
    report_stream("Art-Net stream gaps, idle disk, 3 s", node);
    {
        DiskPressure pressure(home.path());
        UiStallProbe::idle(1000);
        node.take();
        report("switch between the five screens (50 times)", measure(
            [&, i = 0]() mutable { window._select(i++ % 5); }, 50, 20));
        report_stream("  Art-Net stream gaps meanwhile", node);
        report("toggle a Settings option, saved at once (20 times)",
               measure([&] { tray_option->click(); }, 20, 20));
        report_stream("  Art-Net stream gaps meanwhile", node);
        spectrometer_figures(window);
        report_stream("  Art-Net stream gaps meanwhile", node);
    }
    // What the window handed to the disk writer is written before the
    // home and the statics it uses go away.
    tavrelo::flush_writers(std::chrono::seconds(60));
    return 0;
}
