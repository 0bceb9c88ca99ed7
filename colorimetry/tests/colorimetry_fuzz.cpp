// Arbitrary spectra (any wavelengths and values, NaN and infinities
// included) through every basic method: each must return a value or an
// error, never crash or hang.
#include <cstdint>
#include <cstring>
#include <vector>

#include "colorimetry/colorimetry.hpp"

namespace {

double take_double(const uint8_t*& data, size_t& size) {
    double d = 0.0;
    if (size >= sizeof d) {
        std::memcpy(&d, data, sizeof d);
        data += sizeof d;
        size -= sizeof d;
    }
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace colorimetry;
    if (size < 1) {
        return 0;
    }
    // First byte picks how wavelengths are made: raw doubles, or a
    // plausible grid with raw values, so both garbage and near-real spectra
    // reach the methods.
    const uint8_t mode = data[0];
    ++data;
    --size;
    std::vector<double> nm, values;
    if (mode % 2 == 0) {
        while (size >= 16) {
            nm.push_back(take_double(data, size));
            values.push_back(take_double(data, size));
        }
    } else {
        const double step = 0.5 + (mode % 16);
        double at = 300.0 + (mode / 16) * 10.0;
        while (size >= 1) {
            nm.push_back(at);
            values.push_back(data[0] / 25.0);
            at += step + (mode % 4 == 3 ? 0.001 * data[0] : 0.0);
            ++data;
            --size;
        }
    }
    const auto sd = SpectralDistribution::from_samples(nm, values);
    if (!sd) {
        return 0;
    }
    (void)align(sd.value(), kGrid360To780);
    (void)resample_whole_nm(sd.value());
    if (const auto xyz = tristimulus_emitter(sd.value())) {
        if (const auto xy = xy_from(xyz.value())) {
            (void)cct_mccamy(xy.value());
        }
        if (const auto uv = uv1960_from(xyz.value())) {
            (void)cct_ohno(uv.value());
            (void)cct_robertson(uv.value());
        }
    }
    (void)colour_rendering(sd.value());
    return 0;
}
