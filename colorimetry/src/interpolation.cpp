// Interpolators behind alignment: Sprague (CIE 167:2005) for uniform data,
// a not-a-knot cubic spline for irregular data, and linear.
#include <algorithm>
#include <array>
#include <cmath>

#include "colorimetry/grid.hpp"

namespace colorimetry {
namespace {

// CIE 167:2005, table of the Sprague end-point extension (weights / 209).
constexpr std::array<std::array<double, 6>, 4> kSpragueEnds{{
    {884, -1960, 3033, -2648, 1080, -180},  // y(-2) from y0..y5
    {508, -540, 488, -367, 144, -24},       // y(-1) from y0..y5
    {-24, 144, -367, 488, -540, 508},       // y(n) from y(n-6)..y(n-1)
    {-180, 1080, -2648, 3033, -1960, 884},  // y(n+1) from y(n-6)..y(n-1)
}};

// CIE 167:2005, Sprague polynomial coefficients a1..a5 (weights / 24).
constexpr std::array<std::array<double, 6>, 5> kSpragueCoefficients{{
    {2, -16, 0, 16, -2, 0},
    {-1, 16, -30, 16, -1, 0},
    {-9, 39, -70, 66, -33, 7},
    {13, -64, 126, -124, 61, -12},
    {-5, 25, -50, 50, -25, 5},
}};

double weighted(const std::array<double, 6>& w, const double* y) {
    double sum = 0.0;
    for (std::size_t k = 0; k < 6; ++k) {
        sum += w[k] * y[k];
    }
    return sum;
}

std::vector<double> sprague_extended(std::span<const double> y) {
    const std::size_t n = y.size();
    std::vector<double> ext(n + 4);
    ext[0] = weighted(kSpragueEnds[0], y.data()) / 209.0;
    ext[1] = weighted(kSpragueEnds[1], y.data()) / 209.0;
    std::copy(y.begin(), y.end(), ext.begin() + 2);
    ext[n + 2] = weighted(kSpragueEnds[2], y.data() + n - 6) / 209.0;
    ext[n + 3] = weighted(kSpragueEnds[3], y.data() + n - 6) / 209.0;
    return ext;
}

// Index of the interval [x_i, x_(i+1)] that holds `at`, clamped to the data.
std::size_t interval_index(std::span<const double> x, double at) {
    const auto it = std::upper_bound(x.begin(), x.end(), at);
    const auto i = static_cast<std::size_t>(std::max<std::ptrdiff_t>(it - x.begin() - 1, 0));
    return std::min(i, x.size() - 2);
}

bool inside(std::span<const double> at, double lo, double hi) {
    return std::all_of(at.begin(), at.end(), [&](double a) { return a >= lo && a <= hi; });
}

Error outside_data() {
    return make_error(ErrorKind::out_of_range, "interpolation point outside the data");
}

// The spline's tridiagonal system depends on the sample positions only:
// its elimination (a chain of divisions, the slowest part of a scan's
// evaluation) is kept for the last grid this thread saw, so that scans of
// one device, all on the same wavelengths, solve only for their values.
// The arithmetic is the same as eliminating afresh.
struct SplineSystem {
    std::vector<double> x;
    std::vector<double> h;
    // Second derivatives M_1..M_(n-2) from the continuity equations; the
    // not-a-knot conditions (third derivative continuous at x_1 and x_(n-2))
    // express M_0 and M_(n-1) through their neighbours and are folded into
    // the first and last rows, which keeps the system tridiagonal. `diag`
    // is after the forward elimination, `w` its multipliers.
    std::vector<double> sub, diag, sup, w;
};

const SplineSystem& spline_system(std::span<const double> x) {
    thread_local SplineSystem system;
    if (std::equal(x.begin(), x.end(), system.x.begin(), system.x.end())) {
        return system;
    }
    const std::size_t n = x.size();
    system.x.assign(x.begin(), x.end());
    std::vector<double>& h = system.h;
    h.resize(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        h[i] = x[i + 1] - x[i];
    }
    const std::size_t m = n - 2;
    std::vector<double>& sub = system.sub;
    std::vector<double>& diag = system.diag;
    std::vector<double>& sup = system.sup;
    sub.resize(m);
    diag.resize(m);
    sup.resize(m);
    system.w.assign(m, 0.0);
    for (std::size_t k = 0; k < m; ++k) {
        const std::size_t i = k + 1;
        sub[k] = h[i - 1];
        diag[k] = 2.0 * (h[i - 1] + h[i]);
        sup[k] = h[i];
    }
    // M_0 = ((h0 + h1)·M_1 − h0·M_2)/h1
    diag[0] += h[0] * (h[0] + h[1]) / h[1];
    sup[0] -= h[0] * h[0] / h[1];
    // M_(n-1) = ((h_(n-2) + h_(n-3))·M_(n-2) − h_(n-2)·M_(n-3))/h_(n-3)
    const double hl = h[n - 2];
    const double hp = h[n - 3];
    diag[m - 1] += hl * (hl + hp) / hp;
    sub[m - 1] -= hl * hl / hp;
    if (m != 2) {
        for (std::size_t k = 1; k < m; ++k) {
            system.w[k] = sub[k] / diag[k - 1];
            diag[k] -= system.w[k] * sup[k - 1];
        }
    }
    return system;
}

}  // namespace

Result<std::vector<double>> interpolate_sprague(double start, double step,
                                                std::span<const double> y,
                                                std::span<const double> at) {
    const std::size_t n = y.size();
    if (n < 6) {
        return make_error(ErrorKind::too_short, "Sprague interpolation needs 6 samples");
    }
    if (!(step > 0.0)) {
        return make_error(ErrorKind::invalid_input, "Sprague interpolation needs a positive step");
    }
    const double last = start + static_cast<double>(n - 1) * step;
    if (!inside(at, start, last)) {
        return outside_data();
    }
    const std::vector<double> ext = sprague_extended(y);
    std::vector<double> out(at.size());
    for (std::size_t j = 0; j < at.size(); ++j) {
        const double position = (at[j] - start) / step;
        const auto i = std::min(static_cast<std::size_t>(position), n - 2);
        const double X = position - static_cast<double>(i);
        if (X == 0.0) {
            // On a sample: every term of the polynomial is a multiple of X.
            // A 1-nm spectrum aligned to whole nanometres takes only this path.
            out[j] = y[i];
            continue;
        }
        const double* r = ext.data() + i;  // y(i-2) .. y(i+3)
        double value = 0.0;
        for (std::size_t c = kSpragueCoefficients.size(); c-- > 0;) {
            value = (value + weighted(kSpragueCoefficients[c], r) / 24.0) * X;
        }
        out[j] = y[i] + value;
    }
    return out;
}

Result<std::vector<double>> interpolate_cubic_spline(std::span<const double> x,
                                                     std::span<const double> y,
                                                     std::span<const double> at) {
    const std::size_t n = x.size();
    if (n < 4 || y.size() != n) {
        return make_error(ErrorKind::too_short, "a not-a-knot cubic spline needs 4 samples");
    }
    if (!inside(at, x.front(), x.back())) {
        return outside_data();
    }
    const SplineSystem& system = spline_system(x);
    const std::vector<double>& h = system.h;
    const std::size_t m = n - 2;
    std::vector<double> rhs(m);
    for (std::size_t k = 0; k < m; ++k) {
        const std::size_t i = k + 1;
        rhs[k] = 6.0 * ((y[i + 1] - y[i]) / h[i] - (y[i] - y[i - 1]) / h[i - 1]);
    }
    if (m == 2) {
        // Both conditions touch both unknowns: a 2x2 solve.
        const double det = system.diag[0] * system.diag[1] - system.sup[0] * system.sub[1];
        const double m1 = (rhs[0] * system.diag[1] - system.sup[0] * rhs[1]) / det;
        const double m2 = (system.diag[0] * rhs[1] - system.sub[1] * rhs[0]) / det;
        rhs[0] = m1;
        rhs[1] = m2;
    } else {
        for (std::size_t k = 1; k < m; ++k) {
            rhs[k] -= system.w[k] * rhs[k - 1];
        }
        rhs[m - 1] /= system.diag[m - 1];
        for (std::size_t k = m - 1; k-- > 0;) {
            rhs[k] = (rhs[k] - system.sup[k] * rhs[k + 1]) / system.diag[k];
        }
    }
    const double hl = h[n - 2];
    const double hp = h[n - 3];
    std::vector<double> M(n);
    std::copy(rhs.begin(), rhs.end(), M.begin() + 1);
    M[0] = ((h[0] + h[1]) * M[1] - h[0] * M[2]) / h[1];
    M[n - 1] = ((hl + hp) * M[n - 2] - hl * M[n - 3]) / hp;

    std::vector<double> out(at.size());
    std::size_t i = 0;
    for (std::size_t j = 0; j < at.size(); ++j) {
        // Points in ascending order (a grid) walk the intervals instead of
        // searching for each one; the interval found is the same.
        if (j == 0 || at[j] < at[j - 1]) {
            i = interval_index(x, at[j]);
        } else {
            while (i + 2 < n && x[i + 1] <= at[j]) {
                ++i;
            }
        }
        const double a = x[i + 1] - at[j];
        const double b = at[j] - x[i];
        const double hi = h[i];
        out[j] = M[i] * a * a * a / (6.0 * hi) + M[i + 1] * b * b * b / (6.0 * hi) +
                 (y[i] / hi - M[i] * hi / 6.0) * a + (y[i + 1] / hi - M[i + 1] * hi / 6.0) * b;
    }
    return out;
}

Result<std::vector<double>> interpolate_linear(std::span<const double> x, std::span<const double> y,
                                               std::span<const double> at) {
    const std::size_t n = x.size();
    if (n < 2 || y.size() != n) {
        return make_error(ErrorKind::too_short, "linear interpolation needs 2 samples");
    }
    if (!inside(at, x.front(), x.back())) {
        return outside_data();
    }
    std::vector<double> out(at.size());
    for (std::size_t j = 0; j < at.size(); ++j) {
        const std::size_t i = interval_index(x, at[j]);
        const double t = (at[j] - x[i]) / (x[i + 1] - x[i]);
        out[j] = y[i] + t * (y[i + 1] - y[i]);
    }
    return out;
}

}  // namespace colorimetry
