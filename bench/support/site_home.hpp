#pragma once
// The agent home of the benchmarks that run the whole site in-process: the
// agent connects by itself to a loopback TLS broker as `device`, and the
// tester sends to a receiver on 127.0.0.1 only. Also this process's RSS
// and heap.
#include <QCoreApplication>

#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tavrelo/testing/scratch_dir.hpp"
#include "test_broker.hpp"

namespace tavrelo::bench {

// Points the agent at `home` (offscreen unless a platform is set, without a
// credential store unless TAVRELO_BENCH_SESSION_BUS is set for a private
// session bus) and writes its CA and configuration there.
inline void prepare_site_home(const std::filesystem::path& home, int broker_port,
                              const std::string& device, int artnet_port) {
    setenv("TAVRELO_AGENT_HOME", home.c_str(), 1);
    // A private session bus (for the accessibility bus) may stay, when the
    // run says so; never the operator's own, with their keyring.
    if (std::getenv("TAVRELO_BENCH_SESSION_BUS") == nullptr)
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::filesystem::copy_file(mqtt_testing::pki().ca_crt, home / "ca.crt");
    testing::spit(home / "agent.json",
                  R"({"service": {"address": "https://localhost", "mqtt_port": )" +
                      std::to_string(broker_port) +
                      R"(, "mqtt_user": "agent", "mqtt_pass": "agent-pw", "pairing": ")" +
                      device +
                      R"("}, "app": {"autoconnect_service": true}, "artnet": {"host": "127.0.0.1", "port": )" +
                      std::to_string(artnet_port) + "}}");
}

// Runs the event loop until the service hears the agent's online status
// on `status_topic`, at most `limit`; whether it did.
inline bool await_online(mqtt_testing::ServiceClient& service, const std::string& status_topic,
                         std::chrono::seconds limit = std::chrono::seconds(15)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (auto m = service.next(status_topic, std::chrono::milliseconds(10));
            m && m->payload.find("\"online\": true") != std::string::npos)
            return true;
    }
    return false;
}

// This process's resident set in KiB, 0 when unknown.
inline long rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(256, '\n');
    }
    return 0;
}

// What the program's heap holds in live allocations, in KiB: beside the RSS
// it tells a leak (both grow) from memory the allocator keeps for reuse
// (only the RSS grows).
inline long heap_in_use_kib() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long>((info.uordblks + info.hblkhd) / 1024);
}

}  // namespace tavrelo::bench
