/*
 * Estimates correlated colour temperature in kelvin from one chromaticity by three separate
 * methods that share no state. One evaluates a cubic, one refines the nearest row of a Planckian
 * table and also gives the signed distance from the locus, and one walks a fixed table of
 * isotemperature lines. The two table methods reject non-finite input before searching, while the
 * cubic checks its result instead. Failures they detect come back as errors in the Result.
 */
#include "colorimetry/cct.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "planck_locus.hpp"

namespace colorimetry {
namespace {

double sign_of(double x) {
    return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0);
}

// Robertson (1968) isotemperature lines: mired, u, v, slope. The 325-mired
// row carries the corrected u = 0.24792 (the old printed 0.24702 is a misprint).
struct RobertsonRow {
    double mired, u, v, t;
};
// Rows must stay in ascending mired, hottest first, because cct_robertson stops at the first line
// it crosses and interpolates with the row before.
constexpr std::array<RobertsonRow, 31> kRobertson{{
    {0, 0.18006, 0.26352, -0.24341},   {10, 0.18066, 0.26589, -0.25479},
    {20, 0.18133, 0.26846, -0.26876},  {30, 0.18208, 0.27119, -0.28539},
    {40, 0.18293, 0.27407, -0.30470},  {50, 0.18388, 0.27709, -0.32675},
    {60, 0.18494, 0.28021, -0.35156},  {70, 0.18611, 0.28342, -0.37915},
    {80, 0.18740, 0.28668, -0.40955},  {90, 0.18880, 0.28997, -0.44278},
    {100, 0.19032, 0.29326, -0.47888}, {125, 0.19462, 0.30141, -0.58204},
    {150, 0.19962, 0.30921, -0.70471}, {175, 0.20525, 0.31647, -0.84901},
    {200, 0.21142, 0.32312, -1.0182},  {225, 0.21807, 0.32909, -1.2168},
    {250, 0.22511, 0.33439, -1.4512},  {275, 0.23247, 0.33904, -1.7298},
    {300, 0.24010, 0.34308, -2.0637},  {325, 0.24792, 0.34655, -2.4681},
    {350, 0.25591, 0.34951, -2.9641},  {375, 0.26400, 0.35200, -3.5814},
    {400, 0.27218, 0.35407, -4.3633},  {425, 0.28039, 0.35577, -5.3762},
    {450, 0.28863, 0.35714, -6.7262},  {475, 0.29685, 0.35823, -8.5955},
    {500, 0.30505, 0.35907, -11.324},  {525, 0.31320, 0.35968, -15.628},
    {550, 0.32129, 0.36011, -23.325},  {575, 0.32931, 0.36038, -40.770},
    {600, 0.33724, 0.36051, -116.45},
}};

}  // namespace

Result<double> cct_mccamy(const Xy& xy) {
    // McCamy, Color Res. Appl. 17 (1992) 142.
    const double n = (xy.x - 0.3320) / (xy.y - 0.1858);
    // Only n enters the cubic: x = 0.3127, y = 0.3290 gives n ≈ -0.1348 and about 6505 K. With y =
    // 0.1858 the division yields an infinity or NaN, which the check below turns into an error.
    const double cct = -449.0 * n * n * n + 3525.0 * n * n - 6823.3 * n + 5520.33;
    if (!std::isfinite(cct)) {
        return make_error(ErrorKind::out_of_range, "McCamy CCT is not finite");
    }
    return cct;
}

Result<CctDuv> cct_ohno(const Uv& uv, PlanckTable which) {
    if (!std::isfinite(uv.u) || !std::isfinite(uv.v)) {
        return make_error(ErrorKind::invalid_input, "chromaticity is not finite");
    }
    const detail::PlanckianRows& rows = detail::planckian_rows(which);
    const std::size_t n = rows.t.size();
    auto distance = [&](std::size_t i) { return std::hypot(uv.u - rows.u[i], uv.v - rows.v[i]); };
    const std::size_t nearest = detail::nearest_row(rows, uv.u, uv.v);
    const bool edge = nearest == 0 || nearest == n - 1;
    // Both solutions need a neighbour on each side, so an end row is moved one inward; `edge`
    // still tells the caller that the nearest row was the first or last.
    const std::size_t i = std::clamp<std::size_t>(nearest, 1, n - 2);
    const double tp = rows.t[i - 1], ti = rows.t[i], tn = rows.t[i + 1];
    const double dp = distance(i - 1), di = distance(i), dn = distance(i + 1);

    // Triangular solution (Ohno 2013, eq. 4-7).
    const double du_pn = rows.u[i + 1] - rows.u[i - 1];
    const double dv_pn = rows.v[i + 1] - rows.v[i - 1];
    const double l = std::hypot(du_pn, dv_pn);
    // Distance along the chord from row i-1 to the foot of the perpendicular from the test point.
    // Equal dp and dn give x = l/2, hence a temperature halfway between tp and tn.
    const double x = (dp * dp - dn * dn + l * l) / (2.0 * l);
    const double t_tri = tp + (tn - tp) * x / l;
    const double v_x = rows.v[i - 1] + dv_pn * x / l;
    // Positive when the point lies above the chord in v, negative below; exactly on it the sign,
    // and so Duv, is 0.
    const double sign = sign_of(uv.v - v_x);
    // Rounding can push dp² − x² a hair below zero on the locus itself.
    const double duv_tri = sign * std::sqrt(std::max(dp * dp - x * x, 0.0));

    // Parabolic solution (Ohno 2013, eq. 8-11), for |Duv| ≥ 0.002.
    if (std::abs(duv_tri) >= 0.002) {
        const double X = (tn - ti) * (tp - tn) * (ti - tp);
        // a, b and c define the parabola through (tp, dp), (ti, di) and (tn, dn); its vertex gives
        // the temperature and its height there the distance. If a is 0 the vertex is not finite
        // and the check below reports it.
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

Result<double> cct_robertson(const Uv& uv) {
    if (!std::isfinite(uv.u) || !std::isfinite(uv.v)) {
        return make_error(ErrorKind::invalid_input, "chromaticity is not finite");
    }
    double dt_prev = 0.0;
    for (std::size_t i = 1; i < kRobertson.size(); ++i) {
        const RobertsonRow& row = kRobertson[i];
        const double norm = std::sqrt(1.0 + row.t * row.t);
        const double du = 1.0 / norm;
        const double dv = row.t / norm;
        // Signed distance from this row's line, whose unit direction is (du, dv). It is positive
        // while the point is on the cooler side, so the first value at or below zero brackets the
        // point between this row and the previous one.
        double dt = -(uv.u - row.u) * dv + (uv.v - row.v) * du;
        if (dt <= 0.0 || i == kRobertson.size() - 1) {
            // Beyond the last line the result is held at 600 mired, about 1667 K.
            if (dt > 0.0) {
                dt = 0.0;
            }
            dt = -dt;
            // The nearer line weighs more: dt_prev = 0.001 and dt = 0.003 between 150 and 175
            // mired give f = 0.75, 156.25 mired and 6400 K. At i = 1 no earlier distance exists,
            // and f = 0 holds the result at 10 mired (100000 K) instead of reaching 0 mired and
            // dividing by zero.
            const double f = i == 1 ? 0.0 : dt / (dt_prev + dt);
            const double mired = kRobertson[i - 1].mired * f + row.mired * (1.0 - f);
            return 1e6 / mired;
        }
        dt_prev = dt;
    }
    return make_error(ErrorKind::out_of_range, "Robertson CCT not found");
}

}  // namespace colorimetry
