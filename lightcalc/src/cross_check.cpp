/*
 * Settles the list of keys first, then reads both records through the same number filter and
 * writes one rounded entry for each pair that passes.
 */
#include "lightcalc/cross_check.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "tavrelo/rounding.hpp"

namespace lightcalc {
namespace {

using tavrelo::json::Json;

// Below this a device value counts as zero and the plain difference is
// reported instead of a relative one.
constexpr double kNearZero = 1e-12;

// Also drops the NaN that `compute` stores for undefined ratios, so such metrics do not appear in
// the comparison.
std::optional<double> finite_number(const Json& record, const std::string& key) {
    const auto it = record.find(key);
    if (it == record.end() || !it->is_number()) {
        return std::nullopt;
    }
    const double value = it->get<double>();
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::vector<std::string> shared_keys(const Json& device, const Json& calc) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : device.items()) {
        if (calc.contains(key)) {
            keys.push_back(key);
        }
    }
    // Sorting makes the order independent of how the device record lists its keys.
    std::sort(keys.begin(), keys.end());
    return keys;
}

}  // namespace

Json cross_check(const Json& device, const Json& calc, const std::vector<std::string>& keys) {
    Json out = Json::object();
    if (!device.is_object() || !calc.is_object()) {
        return out;
    }
    for (const std::string& key : keys.empty() ? shared_keys(device, calc) : keys) {
        const auto d = finite_number(device, key);
        const auto c = finite_number(calc, key);
        if (!d || !c) {
            continue;
        }
        const double diff = std::abs(*c - *d);
        // Uses the unrounded values: device 200 and calc 205 give 2.5, while device 0 and calc 0.3
        // give the difference 0.3, which is not a percentage.
        const double rel = std::abs(*d) > kNearZero ? diff / std::abs(*d) * 100.0 : diff;
        out[key] = Json{{"device", tavrelo::round_to(*d, 5)},
                        {"calc", tavrelo::round_to(*c, 5)},
                        {"rel_err_pct", tavrelo::round_to(rel, 3)}};
    }
    return out;
}

}  // namespace lightcalc
