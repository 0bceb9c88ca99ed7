// Fuzz harness for the colour-quality methods: arbitrary spectra (any grid,
// any values, NaN and infinities included) must give a finite figure or a
// failure value, never a crash or a non-finite "success".
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "colorimetry/cqs.hpp"
#include "colorimetry/ssi.hpp"
#include "colorimetry/tm30.hpp"

namespace {

double value_of(std::uint8_t b) {
    switch (b) {
        case 255:
            return std::numeric_limits<double>::quiet_NaN();
        case 254:
            return -1.0;
        case 253:
            return std::numeric_limits<double>::infinity();
        case 252:
            return 1e300;
        case 251:
            return 1e-300;
        default:
            return b / 16.0;
    }
}

// First byte: the grid. 0: 1 nm from 380 nm; 1: 5 nm from 380 nm; else the
// wavelength steps come from the data, in tenths of a nanometre.
colorimetry::SpectralDistribution spectrum_from(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t mode = data[0] % 3;
    std::vector<double> nm, values;
    double w = 360.0 + data[0] / 4.0;
    for (std::size_t i = 1; i + 1 < size; i += 2) {
        const double step = mode == 0 ? 1.0 : (mode == 1 ? 5.0 : 0.1 + data[i] / 10.0);
        nm.push_back(w);
        values.push_back(value_of(data[i + 1]));
        w += step;
    }
    auto sd = colorimetry::SpectralDistribution::from_samples(nm, values);
    return sd.ok() ? *sd : colorimetry::SpectralDistribution{};
}

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const colorimetry::SpectralDistribution sd = spectrum_from(data, size);
    const auto t = colorimetry::tm30(sd);
    if (t.ok()) {
        require(std::isfinite(t->rf) && t->rf > 0.0 && t->rf <= 100.5);
        require(std::isfinite(t->cct_k) && std::isfinite(t->duv));
        require(std::isnan(t->rg) || std::isfinite(t->rg));
        const auto s = colorimetry::spectral_similarity_index_at_cct(sd, t->cct_k);
        require(s.ok() || !s.error().message.empty());
    } else {
        require(!t.error().message.empty());
    }
    const auto q = colorimetry::cqs(sd);
    require(q.ok() ? std::isfinite(q->qa) && q->qa >= 0.0 : !q.error().message.empty());
    return 0;
}
