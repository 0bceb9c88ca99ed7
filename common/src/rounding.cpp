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

namespace detail {

double round_to_via_text(double value, int decimals) {
    if (!std::isfinite(value) || decimals > kMaxDecimals)
        return value;
    if (decimals < 0)
        decimals = 0;
    return std::strtod(printf_fixed(value, decimals).c_str(), nullptr);
}

}  // namespace detail

// The same result without the text: a decoded frame rounds 1,500 values,
// and printf and strtod took 300 us of the decode's CPU for them.
//
// The exact product value * 10^d is p + e: p the rounded product, e its
// error, exact through the fused multiply-add (10^d is exact up to d = 22).
// Below 2^52 every half-integer is a double, so p sits either exactly on a
// half (e, or the tie rule, decides) or at least one unit of its last
// place away from one (more than |e|), and rounding p is rounding p + e.
// The integer r is then exact, and r / 10^d is the nearest double to the
// decimal, as strtod gives it.
double round_to(double value, int decimals) {
    if (!std::isfinite(value) || decimals > kMaxDecimals)
        return value;
    if (decimals < 0)
        decimals = 0;
    static constexpr std::array<double, kMaxDecimals + 1> kPowers = {
        1e0, 1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
        1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17};
    constexpr double kExactHalves = 4503599627370496.0;  // 2^52
    const double scale = kPowers[static_cast<std::size_t>(decimals)];
    const double p = value * scale;
    if (!(std::fabs(p) < kExactHalves))
        return detail::round_to_via_text(value, decimals);
    const double e = std::fma(value, scale, -p);
    double r = std::nearbyint(p);  // ties to even, the default rounding mode
    const double off = p - r;      // exact: p and r are that close
    if (off == 0.5 && e > 0.0)
        r += 1.0;
    else if (off == -0.5 && e < 0.0)
        r -= 1.0;
    return r / scale;  // -0.0 stays -0.0, as "-0.00" reads back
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
