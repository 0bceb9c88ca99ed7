#include "colorimetry/spectral_distribution.hpp"

#include <algorithm>
#include <functional>
#include <cmath>
#include <numeric>

namespace colorimetry {

Result<SpectralDistribution> SpectralDistribution::from_samples(
    std::span<const double> wavelengths_nm, std::span<const double> values) {
    if (wavelengths_nm.size() != values.size()) {
        return make_error(ErrorKind::invalid_input, "wavelength and value lists differ in length");
    }
    for (const double nm : wavelengths_nm) {
        if (!std::isfinite(nm)) {
            return make_error(ErrorKind::invalid_input, "wavelength is not finite");
        }
    }
    // A stable sort keeps repeated wavelengths in input order, so the later
    // sample is the last of its run and wins.
    SpectralDistribution sd;
    // A device sends its samples in strictly ascending order: they are
    // taken as they are (the sort and the merging below would leave them
    // so), which was a sixth of a device scan's evaluation.
    if (std::adjacent_find(wavelengths_nm.begin(), wavelengths_nm.end(),
                           std::greater_equal<>()) == wavelengths_nm.end()) {
        sd.nm_.assign(wavelengths_nm.begin(), wavelengths_nm.end());
        sd.values_.assign(values.begin(), values.end());
        sd.survey();
        return sd;
    }
    std::vector<std::size_t> order(wavelengths_nm.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return wavelengths_nm[a] < wavelengths_nm[b];
    });
    sd.nm_.reserve(order.size());
    sd.values_.reserve(order.size());
    for (const std::size_t i : order) {
        if (!sd.nm_.empty() && sd.nm_.back() == wavelengths_nm[i]) {
            sd.values_.back() = values[i];
            continue;
        }
        sd.nm_.push_back(wavelengths_nm[i]);
        sd.values_.push_back(values[i]);
    }
    sd.survey();
    return sd;
}

SpectralDistribution SpectralDistribution::uniform(double start_nm, double step_nm,
                                                   std::vector<double> values) {
    SpectralDistribution sd;
    sd.nm_.resize(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        sd.nm_[i] = start_nm + static_cast<double>(i) * step_nm;
    }
    sd.values_ = std::move(values);
    sd.survey();
    return sd;
}

void SpectralDistribution::survey() {
    uniform_ = true;
    interval_ = 0.0;
    if (nm_.size() >= 2) {
        const double step = nm_[1] - nm_[0];
        interval_ = step;
        for (std::size_t i = 2; i < nm_.size(); ++i) {
            const double d = nm_[i] - nm_[i - 1];
            uniform_ = uniform_ && d == step;
            interval_ = std::min(interval_, d);
        }
    }
    finite_ =
        std::all_of(values_.begin(), values_.end(), [](double v) { return std::isfinite(v); });
    finite_non_negative_ =
        finite_ && std::all_of(values_.begin(), values_.end(), [](double v) { return v >= 0.0; });
}

}  // namespace colorimetry
