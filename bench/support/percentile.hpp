#pragma once
// The benchmarks' one order statistic: the value below which the share `p`
// (0..1) of the samples lies; 0 for no samples.
#include <algorithm>
#include <vector>

namespace tavrelo::bench {

inline double percentile(std::vector<double> samples, double p) {
    if (samples.empty())
        return 0.0;
    std::sort(samples.begin(), samples.end());
    const auto last = samples.size() - 1;
    return samples[std::min(last, static_cast<std::size_t>(p * static_cast<double>(samples.size())))];
}

}  // namespace tavrelo::bench
