#include "tavrelo/metrics/self_check.hpp"

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "colorimetry/colorimetry.hpp"
#include "tavrelo/metrics/metrics.hpp"

namespace tavrelo::metrics {

void self_check() {
    if (!facility_available()) {
        throw std::runtime_error("metrics: the colorimetry facility does not load");
    }
    const auto d65 = colorimetry::table(colorimetry::TableId::illuminants).distribution("D65");
    if (!d65) {
        throw std::runtime_error("metrics: " + d65.error().message);
    }
    const auto& sd = d65.value();
    const std::vector<double> nm(sd.wavelengths().begin(), sd.wavelengths().end());
    const std::vector<double> values(sd.values().begin(), sd.values().end());
    const Summary s = describe(nm, values);
    // D65: McCamy gives 6504 K (CIE 015:2018 chromaticity 0.31272, 0.32903);
    // it is its own CIE 13.3 reference, so Ra rounds to 100.0; its largest
    // tabulated value is 117.812 at 460 nm.
    if (!s.peak_nm || *s.peak_nm != 460.0) {
        throw std::runtime_error("metrics: D65 peak is not at 460 nm");
    }
    if (!s.cct || std::abs(*s.cct - 6504) > 1) {
        throw std::runtime_error("metrics: D65 CCT is not 6504 K");
    }
    if (!s.ra || *s.ra != 100.0) {
        throw std::runtime_error("metrics: D65 Ra is not 100.0");
    }
}

}  // namespace tavrelo::metrics
