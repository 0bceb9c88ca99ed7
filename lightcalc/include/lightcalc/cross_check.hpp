#pragma once
// Key-by-key comparison of the device's own metrics with a calculation
// record.
#include <string>
#include <vector>

#include "tavrelo/json_text.hpp"

namespace lightcalc {

// For each key (the given ones in their order, or without any, the keys of
// both objects sorted), an entry {"device", "calc", "rel_err_pct"}: the two
// values to 5 decimals and |calc − device| / |device| × 100 to 3 decimals
// (the plain difference when |device| <= 1e-12). Keys missing from either
// side, null, not numbers or not finite are skipped. Never throws on two
// JSON objects; anything else compares as empty.
tavrelo::json::Json cross_check(const tavrelo::json::Json& device, const tavrelo::json::Json& calc,
                                const std::vector<std::string>& keys = {});

}  // namespace lightcalc
