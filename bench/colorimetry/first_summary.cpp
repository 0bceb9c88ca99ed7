// The agent's first measurement summary (peak, CCT, Ra) in a fresh process:
// what building the colour tables costs, which the agent now spends on a
// worker at start, and what the first measurement then costs.
// Usage: bench_first_summary
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "tavrelo/metrics/metrics.hpp"

int main() {
    using Clock = std::chrono::steady_clock;
    std::vector<double> nm;
    std::vector<double> values;
    // A device-like grid: 0.26 nm steps from 340 to 1000 nm, a warm white.
    for (double w = 340.0; w <= 1000.0; w += 0.26) {
        nm.push_back(w);
        values.push_back(std::exp(-std::pow((w - 450.0) / 12.0, 2)) +
                         0.8 * std::exp(-std::pow((w - 590.0) / 70.0, 2)));
    }
    auto start = Clock::now();
    tavrelo::metrics::warm_up();
    const std::chrono::duration<double, std::milli> warm = Clock::now() - start;
    start = Clock::now();
    const tavrelo::metrics::Summary summary = tavrelo::metrics::describe(nm, values);
    const std::chrono::duration<double, std::milli> first = Clock::now() - start;
    std::printf("tables built at start (on the agent's worker, cold process): %.1f ms\n",
                warm.count());
    std::printf(
        "first measurement summary after that: %.2f ms (was the table build plus "
        "this; goal <= 5 ms) — CCT %lld K, Ra %.1f\n",
        first.count(), static_cast<long long>(summary.cct.value_or(0)), summary.ra.value_or(0.0));
    return summary.cct ? 0 : 1;
}
