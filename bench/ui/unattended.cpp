// The unattended site's figures:
//  1. the broker comes up 5, 30 and 90 s after the agent (a PC that boots
//     before its network): time from the broker being back to the agent's
//     retained online status, through the automatic connection's back-off;
//  2. the outbox: 100 measurements taken while the broker is down, then the
//     link connects: time until the service has all of them, and how many
//     arrived twice (none in the normal path).
// build-*/bench/ui/bench_unattended [DELAYS_S...]   (default 5 30 90)
#include <QApplication>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "percentile.hpp"
#include "site_home.hpp"
#include "tavrelo/mqtt_link/mqtt_link.hpp"
#include "tavrelo/testing/scratch_dir.hpp"
#include "tavrelo/ui/main_window.hpp"
#include "test_broker.hpp"
#include "udp_arrivals.hpp"
#include "ui_stall_probe.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using tavrelo::bench::UiStallProbe;
using tavrelo::mqtt_testing::ServiceClient;
using tavrelo::mqtt_testing::TestBroker;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds from the broker's start to the agent's online status; <0 when it
// did not come within two minutes. The agent's home is read once per
// process, so every run starts it afresh in the same folder.
double broker_late_by(const std::filesystem::path& home, int artnet_port, int delay_s, int run) {
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    auto broker = std::make_unique<TestBroker>();
    broker->stop(SIGKILL);
    const std::string device = "TAV-LATE" + std::to_string(run);
    tavrelo::bench::prepare_site_home(home, broker->port(), device, artnet_port);
    auto window = std::make_unique<tavrelo::MainWindow>();
    if (std::getenv("BENCH_VERBOSE") != nullptr)
        QObject::connect(window->hub(), &tavrelo::AppState::logLine,
                         [](const QString& text, const QString& tag) {
                             std::fprintf(stderr, "  journal: %s: %s\n", qPrintable(tag),
                                          qPrintable(text));
                         });
    UiStallProbe::idle(delay_s * 1000);
    broker->start();
    const auto back = Clock::now();
    ServiceClient service(broker->port(), {"tavrelo/agent/" + device + "/status"});
    while (seconds_since(back) < 120) {
        UiStallProbe::idle(20);
        if (auto m = service.next("tavrelo/agent/" + device + "/status", std::chrono::milliseconds(1)))
            if (m->payload.find(R"("online": true)") != std::string::npos)
                return seconds_since(back);
    }
    return -1;
}

void outbox_figures() {
    const tavrelo::testing::ScratchDir home("tavrelo-bench-outbox");
    TestBroker broker;
    const std::string device = "TAV-OUTBOX";
    const std::string evt = "tavrelo/agent/" + device + "/evt";
    tavrelo::MqttLink link;
    link.enable_outbox(home.path() / "outbox");
    std::vector<double> nm;
    std::vector<double> vals;
    for (int i = 0; i <= 620; ++i) {
        nm.push_back(380.0 + i);
        vals.push_back(0.001 * i);
    }
    for (int i = 0; i < 100; ++i) {
        tavrelo::Record metrics = tavrelo::Record::object();
        metrics["n"] = i;
        link.publish_spectrum(nm, vals, metrics);
    }
    ServiceClient service(broker.port(), {evt});
    const auto start = Clock::now();
    link.connect_broker(QStringLiteral("localhost"), broker.port(), QStringLiteral("agent"),
                        QStringLiteral("agent-pw"), QString::fromStdString(device),
                        QString::fromStdString(tavrelo::mqtt_testing::pki().ca_crt));
    std::map<int, int> seen;
    double last_arrival = 0;
    while (seconds_since(start) < 60 && static_cast<int>(seen.size()) < 100) {
        UiStallProbe::idle(5);
        for (const auto& m : service.collect(evt, std::chrono::milliseconds(0))) {
            const auto at = m.payload.find(R"("n": )");
            if (at == std::string::npos)
                continue;
            ++seen[std::atoi(m.payload.c_str() + at + 5)];
            last_arrival = seconds_since(start);
        }
    }
    UiStallProbe::idle(500);  // anything sent twice would come now
    for (const auto& m : service.collect(evt, std::chrono::milliseconds(0))) {
        const auto at = m.payload.find(R"("n": )");
        if (at != std::string::npos)
            ++seen[std::atoi(m.payload.c_str() + at + 5)];
    }
    int twice = 0;
    for (const auto& [n, count] : seen)
        twice += count > 1 ? count - 1 : 0;
    std::printf("%-52s %zu of 100, in %.2f s, %d twice, %zu left in the outbox\n",
                "outbox: 100 spectra made offline, then connect", seen.size(), last_arrival, twice,
                link.outbox_size());
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> delays;
    for (int i = 1; i < argc; ++i)
        delays.push_back(std::atoi(argv[i]));
    if (delays.empty())
        delays = {5, 30, 90};
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    const tavrelo::testing::ScratchDir scratch("tavrelo-bench-late");
    const std::filesystem::path home = scratch.path() / "home";
    tavrelo::bench::UdpArrivals node;  // the stream goes here, on this machine

    setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is there
    std::printf("%-52s %s\n", "broker up late by", "broker back -> online status");
    int run = 0;
    for (const int delay : delays) {
        const int repeats = delay <= 10 ? 3 : 1;
        std::vector<double> took;
        for (int r = 0; r < repeats; ++r)
            took.push_back(broker_late_by(home, node.port(), delay, ++run));
        std::printf("%-52s p50 %.1f s, max %.1f s (%d run%s)\n",
                    (std::to_string(delay) + " s").c_str(),
                    tavrelo::bench::percentile(took, 0.5),
                    *std::max_element(took.begin(), took.end()), repeats,
                    repeats > 1 ? "s" : "");
    }
    outbox_figures();
    return 0;
}
