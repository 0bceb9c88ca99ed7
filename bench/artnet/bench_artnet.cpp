// How much of one core the agent's Art-Net output costs.
//
//   bench_artnet [benchmark flags]
//
// Every send goes to a UDP socket this program binds on 127.0.0.1; nothing
// reads it, so once its receive buffer is full the kernel drops the
// datagrams after the send has done all of its work on our side.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <artnet/packet.hpp>
#include <artnet/universe_packets.hpp>
#include <tavrelo/artnet_out/artnet_sender.hpp>

#include "loopback_socket.hpp"

namespace {

using Json = tavrelo::json::Json;

// A bound, never-read UDP socket on 127.0.0.1: the destination of every send.
tavrelo::bench::LoopbackSocket& sink() {
    static tavrelo::bench::LoopbackSocket instance(SOCK_DGRAM);
    return instance;
}

// The four default channels: universe 100, slots 1 to 4.
Json default_mapping() {
    return Json::parse(R"([{"name": "Синий 450", "universe": 100, "address": 1},
                           {"name": "Зелёный 525", "universe": 100, "address": 2},
                           {"name": "Красный 630", "universe": 100, "address": 3},
                           {"name": "Тёплый белый 2700", "universe": 100, "address": 4}])");
}

const std::vector<double> kLevels = {1.0, 0.5, 0.0, 0.25};

void BM_build_universe_packets_4ch(benchmark::State& state) {
    const std::vector<artnet::ChannelLevel> channels = {
        {100, 1, 1.0}, {100, 2, 0.5}, {100, 3, 0.0}, {100, 4, 0.25}};
    for (auto _ : state)
        benchmark::DoNotOptimize(artnet::build_universe_packets(channels));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_build_universe_packets_4ch);

void BM_build_artdmx_raw_512(benchmark::State& state) {
    const artnet::Bytes frame(512, 0x7F);
    for (auto _ : state)
        benchmark::DoNotOptimize(artnet::build_artdmx_raw(1, frame));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_build_artdmx_raw_512);

// The 40 Hz stream's call: mapping and levels in, one datagram out.
void BM_send_levels_4ch(benchmark::State& state) {
    tavrelo::ArtNetSender sender("127.0.0.1", sink().port());
    const Json mapping = default_mapping();
    for (auto _ : state)
        benchmark::DoNotOptimize(sender.send_levels(mapping, kLevels));
    state.SetItemsProcessed(static_cast<std::int64_t>(sender.sent()));
}
BENCHMARK(BM_send_levels_4ch);

// The fixture finder's call: 512 slot values in, one 530-byte datagram out.
void BM_send_raw_512(benchmark::State& state) {
    tavrelo::ArtNetSender sender("127.0.0.1", sink().port());
    const std::vector<std::int64_t> frame(512, 200);
    for (auto _ : state)
        sender.send_raw(2, frame);
    state.SetItemsProcessed(static_cast<std::int64_t>(sender.sent()));
}
BENCHMARK(BM_send_raw_512);

// Console output as usual, and the CPU time per call of each benchmark: the
// share of a core is what the calling thread itself spends, which on a busy
// machine is less than the wall time.
class RecordingReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration)
                continue;
            seconds_per_call[run.benchmark_name()] =
                run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
    }
    std::map<std::string, double> seconds_per_call;
};

void print_share(const RecordingReporter& reporter, const char* what, const std::string& name,
                 double calls_per_second) {
    const auto found = reporter.seconds_per_call.find(name);
    if (found == reporter.seconds_per_call.end())
        return;
    const double share = found->second * calls_per_second * 100.0;
    std::printf("%-48s %7.2f us CPU/call x %5.1f/s = %.4f %% of one core\n", what,
                found->second * 1e6, calls_per_second, share);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\n");
    // The Art-Net screen's timers: stream every 25 ms, finder flush every 30 ms.
    print_share(reporter, "40 Hz stream, 4 channels (send_levels)", "BM_send_levels_4ch", 40.0);
    print_share(reporter, "finder flush every 30 ms, 512 slots (send_raw)", "BM_send_raw_512",
                1000.0 / 30.0);
    return 0;
}
