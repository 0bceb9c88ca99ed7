/*
 * Turns one spectrum into photometric and colour figures in two ways. evaluate aligns the samples
 * to one whole-nanometre grid and feeds views of it to the methods; evaluate_separately hands the
 * samples to each colour method by itself. Both take illuminance first and stop there when it is
 * missing or below kDarkLx, so a dark spectrum keeps its illuminance and has no colour. After
 * that, a method that gives no result leaves its own fields absent while the others are still
 * filled.
 */
#include "series/evaluate.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "colorimetry/colorimetry.hpp"
#include "colorimetry/tm30.hpp"

namespace series {
namespace {

// Photopic luminous efficacy (lm/W) as the light-calculation library takes
// it, and mW to W.
constexpr double kKm = 683.0;
constexpr double kWattsPerMilliwatt = 1e-3;

// Turns NaN and infinity into an absent value, which keeps the promise that no figure is NaN.
std::optional<double> finite(double x) {
    return std::isfinite(x) ? std::optional<double>(x) : std::nullopt;
}

// The whole-nanometre spectrum on `grid`, its ends held constant outside
// the measured stretch (as colorimetry::align extends 1-nm data).
std::vector<double> slice(const colorimetry::SpectralDistribution& whole,
                          const colorimetry::Grid& grid) {
    const auto nm = whole.wavelengths();
    const auto values = whole.values();
    // The ends serve as index bounds: the samples are taken to be 1 nm apart, so the value at a
    // wavelength sits at that wavelength minus first.
    const int first = static_cast<int>(std::lround(nm.front()));
    const int last = static_cast<int>(std::lround(nm.back()));
    std::vector<double> out(grid.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        // With data from 380 nm, a grid point at 375 is clamped to 380 and reads index 0; one at
        // 385 reads index 5.
        const int at = std::clamp(grid.nm_at(i), first, last);
        out[i] = values[static_cast<std::size_t>(at - first)];
    }
    return out;
}

// The chromaticity and CCT figures from tristimulus values.
void colour_of(const colorimetry::Xyz& xyz, Figures& f) {
    // Each conversion may give nothing, so each group of figures is filled on its own; CCT and Duv
    // come from one result and are present or absent together.
    if (const auto xy = colorimetry::xy_from(xyz)) {
        f.x = finite(xy->x);
        f.y = finite(xy->y);
    }
    if (const auto uv = colorimetry::uv1976_from(xyz)) {
        f.u_prime = finite(uv->u);
        f.v_prime = finite(uv->v);
    }
    if (const auto uv = colorimetry::uv1960_from(xyz)) {
        if (const auto cct = colorimetry::cct_ohno(*uv)) {
            f.cct_k = finite(cct->cct_k);
            f.duv = finite(cct->duv);
        }
    }
}

}  // namespace

Figures evaluate(std::span<const double> nm, std::span<const double> values) {
    Figures f;
    const auto sd = colorimetry::SpectralDistribution::from_samples(nm, values);
    if (!sd)
        return f;
    // Only 360..780 nm is interpolated: a device's grid reaches 1000 nm,
    // and the points beyond 780 were a third of the spline's work for
    // nothing. The values at the points taken are the same.
    const auto aligned = colorimetry::align(*sd, colorimetry::kGrid360To780);
    if (!aligned)
        return f;
    // A view into aligned, as is visible below: neither copies, so aligned must outlive both.
    const std::span<const double> wide(aligned.value());
    // Skips the first 20 values (380 - 360), so that index 0 is 380 nm.
    const std::span<const double> visible = wide.subspan(
        static_cast<std::size_t>(colorimetry::kGrid380To780.start_nm -
                                 colorimetry::kGrid360To780.start_nm),
        colorimetry::kGrid380To780.size());
    const colorimetry::Xyz plain = colorimetry::tristimulus_sum(
        visible, colorimetry::kGrid380To780, colorimetry::Observer::cie1931_2deg);
    // Illuminance is summed over 380..780 nm, while the chromaticity below uses the wide grid. The
    // factors make 0.683 lx per mW/m² of Y.
    f.illuminance_lx = finite(kKm * kWattsPerMilliwatt * plain.Y);
    if (!f.illuminance_lx || *f.illuminance_lx < kDarkLx)
        return f;
    colour_of(colorimetry::tristimulus_sum(wide, colorimetry::kGrid360To780,
                                           colorimetry::Observer::cie1931_2deg),
              f);
    if (const auto cr = colorimetry::colour_rendering_360_780(wide)) {
        f.ra = finite(cr->ra);
        // The indices are zero-based, so r[8] is R9.
        f.r9 = finite(cr->r[8]);
    }
    if (const auto tm = colorimetry::tm30_380_780(visible)) {
        f.rf = finite(tm->rf);
        f.rg = finite(tm->rg);
    }
    return f;
}

Figures evaluate_separately(std::span<const double> nm, std::span<const double> values) {
    Figures f;
    const auto sd = colorimetry::SpectralDistribution::from_samples(nm, values);
    if (!sd)
        return f;
    // This interpolation serves illuminance alone; the colour methods below start again from sd.
    const auto whole = colorimetry::resample_whole_nm(*sd);
    if (!whole)
        return f;
    const std::vector<double> visible = slice(*whole, colorimetry::kGrid380To780);
    const colorimetry::Xyz plain = colorimetry::tristimulus_sum(
        visible, colorimetry::kGrid380To780, colorimetry::Observer::cie1931_2deg);
    f.illuminance_lx = finite(kKm * kWattsPerMilliwatt * plain.Y);
    if (!f.illuminance_lx || *f.illuminance_lx < kDarkLx)
        return f;
    if (const auto xyz = colorimetry::tristimulus_emitter(*sd))
        colour_of(*xyz, f);
    if (const auto cr = colorimetry::colour_rendering(*sd)) {
        f.ra = finite(cr->ra);
        f.r9 = finite(cr->r[8]);
    }
    if (const auto tm = colorimetry::tm30(*sd)) {
        f.rf = finite(tm->rf);
        f.rg = finite(tm->rg);
    }
    return f;
}

}  // namespace series
