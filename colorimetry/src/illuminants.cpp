/*
 * Computes relative spectra for two families of reference light: Planckian radiators from Planck's
 * law, and CIE daylight from a colour temperature. Daylight runs in steps: the temperature gives a
 * chromaticity, the chromaticity gives two rounded factors, and these weight three tabulated
 * component spectra. Values that don't depend on the temperature are built on first use and then
 * shared read-only by later calls. Bad temperatures and grids come back as error results, which
 * callers must test before taking the value.
 */
#include "colorimetry/illuminants.hpp"

#include <array>
#include <cmath>
#include <numbers>

#include "colorimetry/tables.hpp"

namespace colorimetry {
namespace {

constexpr Grid kDaylightNative{300, 830, 5};

// Checks the step of `inner` but not that of `outer`, so a 1 nm grid lies within the 5 nm native
// one.
bool within(const Grid& inner, const Grid& outer) {
    return inner.step_nm > 0 && inner.start_nm >= outer.start_nm && inner.end_nm <= outer.end_nm;
}

// numpy-style rounding to 3 decimals (x·1000 to the nearest integer, ties to
// even), as the tabulated CIE D illuminants carry M1, M2.
double round3(double x) {
    return std::nearbyint(x * 1000.0) / 1000.0;
}

// S0, S1, S2 Sprague-interpolated to whole nanometres 300..830, once.
struct DaylightComponents1nm {
    std::array<std::vector<double>, 3> s;
};

const DaylightComponents1nm& daylight_components_1nm() {
    // The static's initialiser runs once even when several threads arrive together; later calls
    // only read.
    static const DaylightComponents1nm c = [] {
        const SpectralTable& t = table(TableId::daylight_components);
        DaylightComponents1nm out;
        const Grid one_nm{300, 830, 1};
        for (std::size_t k = 0; k < 3; ++k) {
            const auto sd = SpectralDistribution::uniform(300.0, 5.0, t.columns[k]);
            // The target grid spans exactly the range of the samples, 300 to 830, so no point
            // needs extrapolation.
            out.s[k] = align(sd, one_nm, Interpolation::sprague).value();
        }
        return out;
    }();
    return c;
}

// c1/π · λ⁻⁵, the part of Planck's law that does not depend on T.
double planck_scale(double l) {
    // `l` is in metres here, not nanometres.
    return kPlanckC1 / std::numbers::pi * std::pow(l, -5.0);
}

// expm1 keeps its precision where the exponent is small (long waves, high temperatures); exp(x) −
// 1 would cancel digits there.
double planck_with_scale(double scale, double l, double temperature_k) {
    // Per nanometre of wavelength, hence the 1e-9.
    return scale / std::expm1(kPlanckC2 / (l * temperature_k)) * 1e-9;
}

// planck_scale() at each whole nanometre the methods use, computed once: a
// reference illuminant then costs one expm1 per wavelength instead of a pow
// and an expm1. The operations and their order are those of
// planck_radiance(), so the values are the same to the bit.
constexpr int kScaleFirstNm = 300;
constexpr int kScaleLastNm = 1100;

const std::array<double, kScaleLastNm - kScaleFirstNm + 1>& planck_scales() {
    static const auto scales = [] {
        std::array<double, kScaleLastNm - kScaleFirstNm + 1> out{};
        for (std::size_t i = 0; i < out.size(); ++i) {
            // The integer sum comes first and is scaled once, exactly as planck_spd() forms its
            // wavelength; adding up a fractional step would change the last bits.
            out[i] = planck_scale(static_cast<double>(kScaleFirstNm + static_cast<int>(i)) * 1e-9);
        }
        return out;
    }();
    return scales;
}

}  // namespace

double planck_radiance(double wavelength_nm, double temperature_k) {
    const double l = wavelength_nm * 1e-9;
    return planck_with_scale(planck_scale(l), l, temperature_k);
}

Result<std::vector<double>> planck_spd(double temperature_k, const Grid& grid) {
    if (!std::isfinite(temperature_k) || temperature_k <= 0.0) {
        return make_error(ErrorKind::out_of_range,
                          "Planckian radiator needs a positive temperature");
    }
    // A wavelength of zero would divide by zero in the λ⁻⁵ factor. A grid whose start equals its
    // end passes.
    if (grid.step_nm <= 0 || grid.start_nm <= 0 || grid.end_nm < grid.start_nm) {
        return make_error(ErrorKind::invalid_input, "empty or non-positive wavelength grid");
    }
    std::vector<double> spd(grid.size());
    const auto& scales = planck_scales();
    for (std::size_t i = 0; i < spd.size(); ++i) {
        const int nm = grid.nm_at(i);
        const double l = static_cast<double>(nm) * 1e-9;
        // Index 0 is 300 nm, so 560 nm reads entry 260. Wavelengths outside the table take the
        // slower pow and are still valid.
        const double scale = nm >= kScaleFirstNm && nm <= kScaleLastNm
                                 ? scales[static_cast<std::size_t>(nm - kScaleFirstNm)]
                                 : planck_scale(l);
        spd[i] = planck_with_scale(scale, l, temperature_k);
    }
    return spd;
}

Result<Xy> daylight_locus(double cct_k) {
    // Written as a negated range so that NaN, which fails both comparisons, is rejected too.
    if (!(cct_k >= 4000.0 && cct_k <= 25000.0)) {
        return make_error(ErrorKind::out_of_range,
                          "the CIE daylight locus is defined from 4000 K to 25000 K");
    }
    // CIE 015:2018, eq. 4.7 and 4.8.
    const double t = cct_k;
    // Exactly 7000 K takes the first polynomial. For 6504 K it gives x ≈ 0.3127, and the parabola
    // below then gives y ≈ 0.3291.
    const double x = t <= 7000.0
                         ? -4.6070e9 / (t * t * t) + 2.9678e6 / (t * t) + 0.09911e3 / t + 0.244063
                         : -2.0064e9 / (t * t * t) + 1.9018e6 / (t * t) + 0.24748e3 / t + 0.237040;
    const double y = -3.000 * x * x + 2.870 * x - 0.275;
    return Xy{x, y};
}

DaylightFactors daylight_factors(const Xy& xy_d) {
    // CIE 015:2018, eq. 4.10.
    const double m = 0.0241 + 0.2562 * xy_d.x - 0.7341 * xy_d.y;
    const double m1 = (-1.3515 - 1.7703 * xy_d.x + 5.9114 * xy_d.y) / m;
    const double m2 = (0.0300 - 31.4424 * xy_d.x + 30.0717 * xy_d.y) / m;
    return DaylightFactors{round3(m1), round3(m2)};
}

Result<std::vector<double>> daylight_spd_5nm(double cct_k) {
    const auto xy = daylight_locus(cct_k);
    if (!xy) {
        return xy.error();
    }
    const DaylightFactors f = daylight_factors(xy.value());
    const SpectralTable& t = table(TableId::daylight_components);
    std::vector<double> spd(t.wavelengths_nm.size());
    for (std::size_t i = 0; i < spd.size(); ++i) {
        // The factors are already rounded to 3 decimals, so this blend follows the tabulated
        // convention and not the full-precision one.
        spd[i] = t.columns[0][i] + f.m1 * t.columns[1][i] + f.m2 * t.columns[2][i];
    }
    return spd;
}

Result<std::vector<double>> daylight_spd(double cct_k, const Grid& grid,
                                         DaylightInterpolation how) {
    // Tested before the temperature, so a call with both wrong reports the grid. It also keeps the
    // table index further down within 0..530.
    if (!within(grid, kDaylightNative)) {
        return make_error(ErrorKind::out_of_range,
                          "CIE daylight is tabulated from 300 nm to 830 nm only");
    }
    // Linear blends the components at 5 nm and then interpolates the result. The other path blends
    // components already interpolated to 1 nm, so no interpolation is repeated per temperature;
    // Sprague weights are linear in the samples, so the order matters only to rounding.
    if (how == DaylightInterpolation::linear) {
        auto native = daylight_spd_5nm(cct_k);
        if (!native) {
            return native.error();
        }
        const auto sd = SpectralDistribution::uniform(300.0, 5.0, std::move(native).value());
        return align(sd, grid, Interpolation::linear);
    }
    const auto xy = daylight_locus(cct_k);
    if (!xy) {
        return xy.error();
    }
    const DaylightFactors f = daylight_factors(xy.value());
    const auto& c = daylight_components_1nm();
    std::vector<double> spd(grid.size());
    for (std::size_t i = 0; i < spd.size(); ++i) {
        // The component tables start at 300 nm with one entry per nanometre: 305 nm is entry 5.
        const auto k = static_cast<std::size_t>(grid.nm_at(i) - 300);
        spd[i] = c.s[0][k] + f.m1 * c.s[1][k] + f.m2 * c.s[2][k];
    }
    return spd;
}

}  // namespace colorimetry
