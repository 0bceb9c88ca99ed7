// The site loop through the real window's wiring: the service publishes
// through a TLS loopback broker, the agent carries the command out, and the
// result is timed where the service or the Art-Net node would see it.
// Prints: remote "set_levels" -> ArtDmx datagram (p50, p99 over N), remote
// "measure" with the simulated device -> spectrum event (p50, p99), and the
// agent's RSS after start and after the commands.
// Usage: bench_site_loop [commands]   (default 1000)
#include <QApplication>
#include <QComboBox>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "percentile.hpp"
#include "site_home.hpp"
#include "tavrelo/config/config.hpp"
#include "tavrelo/testing/scratch_dir.hpp"
#include "tavrelo/ui/main_window.hpp"
#include "tavrelo/ui/pages/page_spectrometer.hpp"
#include "tavrelo/write_queue.hpp"
#include "test_broker.hpp"
#include "udp_arrivals.hpp"
#include "ui_stall_probe.hpp"

namespace {

using tavrelo::bench::percentile;

using Clock = std::chrono::steady_clock;
using tavrelo::bench::UiStallProbe;

const std::string kDevice = "TAV-BNCH";
const std::string kCmd = "tavrelo/agent/" + kDevice + "/cmd";
const std::string kEvt = "tavrelo/agent/" + kDevice + "/evt";
const std::string kStatus = "tavrelo/agent/" + kDevice + "/status";



// Runs the event loop until a datagram whose first data slot is `slot0`
// has arrived; its arrival time as the receiver's thread stamped it.
std::optional<Clock::time_point> await_dmx(tavrelo::bench::UdpArrivals& node, int slot0) {
    const auto end = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        for (const auto& arrival : node.take()) {
            if (arrival.bytes.size() > 18 && arrival.bytes[18] == slot0)
                return arrival.when;
        }
    }
    return std::nullopt;
}

bool await_spectrum(tavrelo::mqtt_testing::ServiceClient& service) {
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (auto m = service.next(kEvt, std::chrono::milliseconds(1));
            m && m->payload.find("\"spectrum\"") != std::string::npos)
            return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const int commands = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    tavrelo::mqtt_testing::TestBroker broker;
    tavrelo::bench::UdpArrivals node;
    const tavrelo::testing::ScratchDir home("tavrelo-bench-site");
    tavrelo::bench::prepare_site_home(home.path(), broker.port(), kDevice, node.port());
    tavrelo::mqtt_testing::ServiceClient service(broker.port(), {kEvt, kStatus});

    QApplication app(argc, argv);
    tavrelo::MainWindow window;
    window.show();
    if (!tavrelo::bench::await_online(service, kStatus)) {
        std::fprintf(stderr, "the agent did not come online\n");
        return 1;
    }
    UiStallProbe::idle(500);
    const long rss_start = tavrelo::bench::rss_kib();

    window.findChild<QComboBox*>(QStringLiteral("mode"))->setCurrentIndex(1);
    std::vector<double> set_ms;
    for (int i = 0; i < commands; ++i) {
        const int level = 1 + i % 254;  // never the level of the previous command
        const auto sent = Clock::now();
        service.publish(kCmd, R"({"type": "set_levels", "channels": [{"universe": 100, "address": 1, "level": )" +
                                  std::to_string(level / 255.0) + "}]}");
        if (const auto arrived = await_dmx(node, level))
            set_ms.push_back(std::chrono::duration<double, std::milli>(*arrived - sent).count());
        service.collect(kEvt, std::chrono::milliseconds(0));
    }

    auto* spectrometer = window.findChild<tavrelo::PageSpectrometer*>();
    spectrometer->findChild<QPushButton*>(QStringLiteral("connect"))->click();
    while (!spectrometer->spec().connected())
        UiStallProbe::idle(10);
    std::vector<double> measure_ms;
    for (int i = 0; i < 50; ++i) {
        service.collect(kEvt, std::chrono::milliseconds(0));
        const auto sent = Clock::now();
        service.publish(kCmd, R"({"type": "measure"})");
        if (await_spectrum(service))
            measure_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    }
    UiStallProbe::idle(500);
    const long rss_end = tavrelo::bench::rss_kib();

    std::printf("remote set_levels -> ArtDmx on the wire: p50 %.2f ms, p99 %.2f ms (%zu of %d; "
                "goal p99 < 5 ms)\n",
                percentile(set_ms, 0.5), percentile(set_ms, 0.99), set_ms.size(), commands);
    std::printf("remote measure (simulated device) -> spectrum event: p50 %.1f ms, p99 %.1f ms "
                "(%zu of 50)\n",
                percentile(measure_ms, 0.5), percentile(measure_ms, 0.99), measure_ms.size());
    std::printf("agent RSS: %.1f MB after start, %.1f MB after the commands (goal < 80 MB)\n",
                static_cast<double>(rss_start) / 1024.0, static_cast<double>(rss_end) / 1024.0);
    // What the window handed to the disk writer is written before the
    // home and the statics it uses go away.
    tavrelo::flush_writers(std::chrono::seconds(60));
    return 0;
}
