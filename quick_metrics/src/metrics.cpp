/*
 * Turns a sampled spectrum into its peak wavelength, CCT and Ra, then rounds them into a Summary
 * and writes that as JSON. describe() runs the three figure functions and hands their results to
 * summarise(), which applies the rounding and null rules. cct_k() and ra() both go through
 * distribution(), which checks the facility before the spectrum is built, while peak_nm() works on
 * the raw spans. In those two, a failed result from the library and a std::exception both become
 * nullopt.
 */
#include "tavrelo/metrics/metrics.hpp"

#include <cmath>
#include <exception>
#include <vector>

#include "colorimetry/colorimetry.hpp"
#include "tavrelo/rounding.hpp"

namespace tavrelo::metrics {
namespace {

std::optional<colorimetry::SpectralDistribution> distribution(std::span<const double> wavelengths,
                                                              std::span<const double> values) {
    // The length test comes first, so a spectrum that is too short does not trigger loading.
    if (values.size() < 2 || !facility_available()) {
        return std::nullopt;
    }
    auto sd = colorimetry::SpectralDistribution::from_samples(wavelengths, values);
    if (!sd) {
        return std::nullopt;
    }
    return std::move(sd).value();
}

std::optional<double> finite(double x) {
    return std::isfinite(x) ? std::optional<double>(x) : std::nullopt;
}

// Whole kelvin, exact ties to even; a value outside the 64-bit range has no
// integer form and is treated as absent.
std::optional<std::int64_t> whole_kelvin(double cct) {
    const double whole = round_half_even(cct);
    // 2^63: the first double that no longer fits in int64.
    constexpr double kLimit = 9223372036854775808.0;
    // Written as a negated range so that NaN, for which both comparisons are false, is also
    // rejected. Without this test the cast below would be undefined for large values.
    if (!(whole > -kLimit && whole < kLimit)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(whole);
}

}  // namespace

std::optional<double> peak_nm(std::span<const double> wavelengths, std::span<const double> values) {
    if (values.empty()) {
        return std::nullopt;
    }
    const std::size_t i = first_max_index(values);
    // The values may outnumber the wavelengths: with wavelengths {400} and values {1, 2} the
    // maximum is at index 1, which has no wavelength.
    if (i >= wavelengths.size()) {
        return std::nullopt;
    }
    return wavelengths[i];
}

std::optional<double> cct_k(std::span<const double> wavelengths, std::span<const double> values) {
    try {
        const auto sd = distribution(wavelengths, values);
        if (!sd) {
            return std::nullopt;
        }
        const auto xyz = colorimetry::tristimulus_emitter(*sd);
        if (!xyz) {
            return std::nullopt;
        }
        const auto xy = colorimetry::xy_from(xyz.value());  // fails when X + Y + Z ≤ 0
        if (!xy) {
            return std::nullopt;
        }
        const auto cct = colorimetry::cct_mccamy(xy.value());
        return cct ? finite(cct.value()) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<double> ra(std::span<const double> wavelengths, std::span<const double> values) {
    try {
        const auto sd = distribution(wavelengths, values);
        if (!sd) {
            return std::nullopt;
        }
        const auto cr = colorimetry::colour_rendering(*sd);
        return cr ? finite(cr.value().ra) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

Summary summarise(std::optional<double> peak, std::optional<double> cct,
                  std::optional<double> ra_value) {
    Summary s;
    s.peak_nm = peak;
    // Zero is tested before rounding, so a CCT of 0.2 passes and is stored as 0 rather than null.
    if (cct && *cct != 0.0 && std::isfinite(*cct)) {
        s.cct = whole_kelvin(*cct);
    }
    if (ra_value && *ra_value != 0.0 && std::isfinite(*ra_value)) {
        s.ra = round_to(*ra_value, 1);
    }
    return s;
}

Summary describe(std::span<const double> wavelengths, std::span<const double> values) {
    return summarise(peak_nm(wavelengths, values), cct_k(wavelengths, values),
                     ra(wavelengths, values));
}

void warm_up() {
    // A smooth spectrum over the visible range at 1 nm, as a measurement
    // resamples to: every table and grid of CCT and Ra is built on the way.
    std::vector<double> nm;
    std::vector<double> values;
    for (int w = 380; w <= 780; ++w) {
        nm.push_back(w);
        values.push_back(1.0 + 0.5 * std::sin(w / 60.0));
    }
    (void)describe(nm, values);
}

json::Json to_json(const Summary& summary) {
    json::Json j = json::Json::object();
    // Both branches are wrapped in Json because the conditional operator needs a common type.
    j["peak_nm"] = summary.peak_nm ? json::Json(*summary.peak_nm) : json::Json(nullptr);
    j["cct"] = summary.cct ? json::Json(*summary.cct) : json::Json(nullptr);
    j["ra"] = summary.ra ? json::Json(*summary.ra) : json::Json(nullptr);
    return j;
}

}  // namespace tavrelo::metrics
