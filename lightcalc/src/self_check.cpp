/*
 * Loads the shared tables and runs one flat 380..780 nm spectrum through compute, throwing
 * std::runtime_error when a fixed table value or a headline result is off.
 */
#include "lightcalc/self_check.hpp"

#include <cmath>
#include <stdexcept>
#include <vector>

#include "lightcalc/compute.hpp"
#include "lightcalc/tables.hpp"

namespace lightcalc {

void self_check() {
    const Tables& t = tables();  // builds the 1-nm tables and reads the S 026 file
    // Index 175 is 555 - 380. That is a node, copied without arithmetic, so exact comparison
    // works.
    if (t.VL[175] != 1.0) {      // V(555 nm) is the node value 1.0
        throw std::runtime_error("lightcalc: photopic table is off at 555 nm");
    }
    std::vector<double> nm;
    for (int w = 380; w <= 780; ++w) {
        nm.push_back(w);
    }
    const std::vector<double> flat(nm.size(), 1.0);
    const Record rec = compute(t, nm, flat, Blocks::Radiometric);
    const double lux = rec["lux"].get<double>();
    const double edi = rec["edi"].get<double>();
    // The negated comparisons also catch NaN.
    if (!(lux > 0.0) || !std::isfinite(lux) || !(edi > 0.0) || !std::isfinite(edi)) {
        throw std::runtime_error("lightcalc: a flat spectrum gives no illuminance (" +
                                 describe_s026_source(t) + ")");
    }
}

}  // namespace lightcalc
