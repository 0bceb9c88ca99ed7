// Kept as it was before the speed work; see colorimetry/previous/README.md.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <span>
#include <vector>

#include "colorimetry/illuminants.hpp"
#include "colorimetry/previous/previous.hpp"
#include "colorimetry/tables.hpp"

namespace colorimetry::previous {
namespace {

// Planckian locus in CIE 1960 (u, v), one row per temperature.
struct PlanckianRows {
    std::vector<double> t, u, v;
};

// Temperatures of Ohno's table: 1 K apart at `start`, then growing by a
// ratio that falls linearly from 1.001 at 1000 K to 1.0001 at 100000 K,
// closed by end − 1 and end.
std::vector<double> ohno_temperatures(double start, double end) {
    std::vector<double> t{start, start + 1.0};
    double ratio = 1.001;
    double current = start + 1.0;
    while (true) {
        current *= ratio;
        if (!(current < end)) {
            break;
        }
        t.push_back(current);
        const double d = std::clamp((current - 1000.0) / (100000.0 - 1000.0), 0.0, 1.0);
        ratio = 1.001 * (1.0 - d) + 1.0001 * d;
    }
    t.push_back(end - 1.0);
    t.push_back(end);
    return t;
}

// (u, v) of a Planckian radiator at each temperature, 2° observer over
// 360..780 nm.
void add_rows(PlanckianRows& rows, std::span<const double> temperatures) {
    const Cmf& c = cmf(Observer::cie1931_2deg);
    // Planck's law split into the factor that depends on λ only and the
    // exponent c2/λ, so that a row costs one expm1 per wavelength. The
    // absolute scale cancels in (u, v).
    std::array<double, 421> scale{};
    std::array<double, 421> exponent{};
    for (std::size_t j = 0; j < scale.size(); ++j) {
        const double l = (360.0 + static_cast<double>(j)) * 1e-9;
        scale[j] = kPlanckC1 / std::numbers::pi / (l * l * l * l * l) * 1e-9;
        exponent[j] = kPlanckC2 / l;
    }
    const std::size_t first = c.index(360);
    for (const double t : temperatures) {
        double x = 0.0;
        double y = 0.0;
        double z = 0.0;
        for (std::size_t j = 0; j < scale.size(); ++j) {
            const double p = scale[j] / std::expm1(exponent[j] / t);
            x += p * c.x[first + j];
            y += p * c.y[first + j];
            z += p * c.z[first + j];
        }
        const double d = x + 15.0 * y + 3.0 * z;
        rows.t.push_back(t);
        rows.u.push_back(4.0 * x / d);
        rows.v.push_back(6.0 * y / d);
    }
}

PlanckianRows planckian_rows(double start, double end) {
    PlanckianRows rows;
    add_rows(rows, ohno_temperatures(start, end));
    return rows;
}

// The rows of `longer` below `end`, closed by end − 1 and end: the same
// table as planckian_rows(start, end) without recomputing the shared rows.
PlanckianRows truncated_rows(const PlanckianRows& longer, double end) {
    PlanckianRows rows;
    std::size_t n = 0;
    while (n < longer.t.size() && longer.t[n] < end) {
        ++n;
    }
    rows.t.assign(longer.t.begin(), longer.t.begin() + static_cast<std::ptrdiff_t>(n));
    rows.u.assign(longer.u.begin(), longer.u.begin() + static_cast<std::ptrdiff_t>(n));
    rows.v.assign(longer.v.begin(), longer.v.begin() + static_cast<std::ptrdiff_t>(n));
    const std::array<double, 2> closing{end - 1.0, end};
    add_rows(rows, closing);
    return rows;
}

const PlanckianRows& ohno_rows(PlanckTable which) {
    if (which == PlanckTable::to_25000k) {
        static const PlanckianRows short_rows =
            truncated_rows(ohno_rows(PlanckTable::to_100000k), 25000.0);
        return short_rows;
    }
    static const PlanckianRows long_rows = planckian_rows(1000.0, 100000.0);
    return long_rows;
}

double sign_of(double x) {
    return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0);
}

double planck_radiance_at(double wavelength_nm, double temperature_k) {
    const double l = wavelength_nm * 1e-9;
    // Per nanometre of wavelength, hence the 1e-9.
    return kPlanckC1 / std::numbers::pi * std::pow(l, -5.0) /
           std::expm1(kPlanckC2 / (l * temperature_k)) * 1e-9;
}

}  // namespace

Result<std::vector<double>> planck_spd(double temperature_k, const Grid& grid) {
    if (!std::isfinite(temperature_k) || temperature_k <= 0.0) {
        return make_error(ErrorKind::out_of_range,
                          "Planckian radiator needs a positive temperature");
    }
    if (grid.step_nm <= 0 || grid.start_nm <= 0 || grid.end_nm < grid.start_nm) {
        return make_error(ErrorKind::invalid_input, "empty or non-positive wavelength grid");
    }
    std::vector<double> spd(grid.size());
    for (std::size_t i = 0; i < spd.size(); ++i) {
        spd[i] = planck_radiance_at(grid.nm_at(i), temperature_k);
    }
    return spd;
}

Result<CctDuv> cct_ohno(const Uv& uv, PlanckTable which) {
    if (!std::isfinite(uv.u) || !std::isfinite(uv.v)) {
        return make_error(ErrorKind::invalid_input, "chromaticity is not finite");
    }
    const PlanckianRows& rows = ohno_rows(which);
    const std::size_t n = rows.t.size();
    auto distance = [&](std::size_t i) { return std::hypot(uv.u - rows.u[i], uv.v - rows.v[i]); };
    std::size_t nearest = 0;
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < n; ++i) {
        const double du = uv.u - rows.u[i];
        const double dv = uv.v - rows.v[i];
        const double d2 = du * du + dv * dv;
        if (d2 < best) {
            best = d2;
            nearest = i;
        }
    }
    const bool edge = nearest == 0 || nearest == n - 1;
    const std::size_t i = std::clamp<std::size_t>(nearest, 1, n - 2);
    const double tp = rows.t[i - 1], ti = rows.t[i], tn = rows.t[i + 1];
    const double dp = distance(i - 1), di = distance(i), dn = distance(i + 1);

    // Triangular solution (Ohno 2013, eq. 4-7).
    const double du_pn = rows.u[i + 1] - rows.u[i - 1];
    const double dv_pn = rows.v[i + 1] - rows.v[i - 1];
    const double l = std::hypot(du_pn, dv_pn);
    const double x = (dp * dp - dn * dn + l * l) / (2.0 * l);
    const double t_tri = tp + (tn - tp) * x / l;
    const double v_x = rows.v[i - 1] + dv_pn * x / l;
    const double sign = sign_of(uv.v - v_x);
    // Rounding can push dp² − x² a hair below zero on the locus itself.
    const double duv_tri = sign * std::sqrt(std::max(dp * dp - x * x, 0.0));

    // Parabolic solution (Ohno 2013, eq. 8-11), for |Duv| ≥ 0.002.
    if (std::abs(duv_tri) >= 0.002) {
        const double X = (tn - ti) * (tp - tn) * (ti - tp);
        const double a = (tp * (dn - di) + ti * (dp - dn) + tn * (di - dp)) / X;
        const double b = -(tp * tp * (dn - di) + ti * ti * (dp - dn) + tn * tn * (di - dp)) / X;
        const double c =
            -(dp * (tn - ti) * ti * tn + di * (tp - tn) * tp * tn + dn * (ti - tp) * tp * ti) / X;
        const double t_par = -b / (2.0 * a);
        const double duv_par = sign * (a * t_par * t_par + b * t_par + c);
        if (!std::isfinite(t_par) || !std::isfinite(duv_par)) {
            return make_error(ErrorKind::out_of_range, "Ohno CCT is not finite");
        }
        return CctDuv{t_par, duv_par, edge};
    }
    if (!std::isfinite(t_tri) || !std::isfinite(duv_tri)) {
        return make_error(ErrorKind::out_of_range, "Ohno CCT is not finite");
    }
    return CctDuv{t_tri, duv_tri, edge};
}

}  // namespace colorimetry::previous
