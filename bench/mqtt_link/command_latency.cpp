// Command latency through a real mosquitto broker on loopback (TLS, QoS 1):
//   delivered: the service publishes a command -> `command` runs on the UI thread
//   ack:       the service publishes a command -> its acknowledgement reaches the service
// over N commands (default 1000) after a warm-up; prints p50, p99 and max.
//   bench_mqtt_link [N]
// Run inside `unshare --net sh -c 'ip link set lo up; exec bench_mqtt_link'`.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tavrelo/mqtt_link/mqtt_link.hpp"
#include "tavrelo/mqtt_link/payloads.hpp"
#include "test_broker.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace tavrelo::mqtt_testing;

double micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

void report(const char* what, std::vector<double> us) {
    std::sort(us.begin(), us.end());
    auto at = [&](double q) { return us[static_cast<std::size_t>(q * (us.size() - 1))]; };
    std::printf("%-10s n=%zu  p50=%8.1f us  p99=%8.1f us  max=%8.1f us\n", what, us.size(),
                at(0.50), at(0.99), us.back());
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int warmup = 50;

    TestBroker broker;
    tavrelo::MqttLink link;
    const std::string device = "bench";
    const auto topics = tavrelo::mqtt::topics_for(device);
    ServiceClient service(broker.port(), {topics.evt});

    QEventLoop loop;
    int expected_seq = -1;
    Clock::time_point delivered{};
    QObject::connect(&link, &tavrelo::MqttLink::command, [&](const tavrelo::Record& cmd) {
        if (cmd.value("seq", -2) != expected_seq)
            return;
        delivered = Clock::now();
        loop.quit();
    });
    QObject::connect(&link, &tavrelo::MqttLink::statusChanged, [&](const tavrelo::Record& s) {
        if (tavrelo::record_flag(s, "connected"))
            loop.quit();
    });
    if (!link.connect_broker("127.0.0.1", broker.port(), kAgentUser, kAgentPassword,
                             QString::fromStdString(device), QString::fromStdString(pki().ca_crt),
                             "0.4.0")) {
        std::fprintf(stderr, "cannot connect to the loopback broker\n");
        return 1;
    }
    loop.exec();
    // "подписан" means the subscription was requested; probe until the broker
    // has it, so that no timed command is lost to that race.
    for (int k = 0;; ++k) {
        if (k == 50) {
            std::fprintf(stderr, "the link never subscribed\n");
            return 1;
        }
        service.publish(topics.cmd, R"({"type": "probe"})");
        if (service.next(topics.evt, std::chrono::milliseconds(200)))
            break;
    }
    // Late acknowledgements of earlier probes.
    service.collect(topics.evt, std::chrono::milliseconds(300));
    // A lost command must end the run, not hang it.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        std::fprintf(stderr, "command %d not delivered\n", expected_seq);
        std::exit(1);
    });

    std::vector<double> delivered_us;
    std::vector<double> ack_us;
    for (int i = -warmup; i < n; ++i) {
        expected_seq = i;
        const std::string payload =
            R"({"type": "set_levels", "seq": )" + std::to_string(i) +
            R"(, "channels": [{"universe": 0, "address": 1, "level": 0.5}]})";
        const auto sent = Clock::now();
        service.publish(topics.cmd, payload);
        guard.start(5000);
        loop.exec();
        guard.stop();
        const auto ack = service.next(topics.evt, std::chrono::seconds(5));
        if (!ack) {
            std::fprintf(stderr, "no acknowledgement for command %d\n", i);
            return 1;
        }
        if (i < 0)
            continue;
        delivered_us.push_back(micros(delivered - sent));
        ack_us.push_back(micros(ack->received - sent));
    }
    link.disconnect_broker();
    std::printf("MqttLink command path, loopback mosquitto with TLS, QoS 1\n");
    report("delivered", delivered_us);
    report("ack", ack_us);
    return 0;
}
