#include "tavrelo/rounding.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tavrelo {
namespace {

constexpr int kMaxDecimals = 17;  // beyond this every double is already exact

// glibc's printf converts the exact binary value and, in the default
// rounding mode, sends exact ties to the even digit: that is the rule we want.
// The largest double has 309 integer digits; with at most kMaxPrinted
// decimals the text always fits the buffer.
constexpr int kMaxPrinted = 100;

std::string printf_fixed(double value, int decimals) {
    std::array<char, 512> buf{};
    const int n =
        std::snprintf(buf.data(), buf.size(), "%.*f", std::clamp(decimals, 0, kMaxPrinted), value);
    return std::string(buf.data(), static_cast<std::size_t>(std::max(n, 0)));
}

}  // namespace

double round_to(double value, int decimals) {
    if (!std::isfinite(value) || decimals > kMaxDecimals)
        return value;
    if (decimals < 0)
        decimals = 0;
    return std::strtod(printf_fixed(value, decimals).c_str(), nullptr);
}

double round_half_even(double value) {
    if (!std::isfinite(value))
        return value;
    return std::nearbyint(value);
}

std::string format_fixed(double value, int decimals) {
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    if (decimals < 0)
        decimals = 0;
    return printf_fixed(value, decimals);
}

std::size_t first_max_index(std::span<const double> values) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < values.size(); ++i) {
        if (values[i] > values[best])
            best = i;
    }
    return best;
}

}  // namespace tavrelo
