#include "planck_locus.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

#include "colorimetry/illuminants.hpp"
#include "colorimetry/tables.hpp"

namespace colorimetry::detail {
namespace {

// kLongTableUv and kShortTableClosingUv, written by tools/planck_locus_table.cpp.
#include "planck_locus_table.inc"

// The rows of `longer` below `end`, closed by the rows at end − 1 and end.
PlanckianRows truncated(const PlanckianRows& longer, double end,
                        const std::array<std::array<double, 2>, 2>& closing_uv) {
    PlanckianRows rows;
    std::size_t n = 0;
    while (n < longer.t.size() && longer.t[n] < end) {
        ++n;
    }
    const auto count = static_cast<std::ptrdiff_t>(n);
    rows.t.assign(longer.t.begin(), longer.t.begin() + count);
    rows.u.assign(longer.u.begin(), longer.u.begin() + count);
    rows.v.assign(longer.v.begin(), longer.v.begin() + count);
    for (std::size_t k = 0; k < 2; ++k) {
        rows.t.push_back(end - 1.0 + static_cast<double>(k));
        rows.u.push_back(closing_uv[k][0]);
        rows.v.push_back(closing_uv[k][1]);
    }
    add_boxes(rows);
    return rows;
}

// Squared distance from (u, v) to a box, 0 inside it.
double box_distance2(const PlanckianRows::Box& box, double u, double v) {
    const double du = u < box.u_min ? box.u_min - u : (u > box.u_max ? u - box.u_max : 0.0);
    const double dv = v < box.v_min ? box.v_min - v : (v > box.v_max ? v - box.v_max : 0.0);
    return du * du + dv * dv;
}

// Rows of block `b` into (best, nearest), the first strictly smaller
// distance winning as in a scan in row order.
void scan_block(const PlanckianRows& rows, std::size_t b, double u, double v, double& best,
                std::size_t& nearest) {
    const std::size_t end = std::min(rows.t.size(), (b + 1) * kBlockRows);
    for (std::size_t i = b * kBlockRows; i < end; ++i) {
        const double du = u - rows.u[i];
        const double dv = v - rows.v[i];
        const double d2 = du * du + dv * dv;
        if (d2 < best || (d2 == best && i < nearest)) {
            best = d2;
            nearest = i;
        }
    }
}

PlanckianRows stored_long_rows() {
    PlanckianRows rows;
    rows.t = ohno_temperatures(kTableStartK, kLongTableEndK);
    // A table written for other temperatures would pair every (u, v) with
    // the wrong T; the test that recomputes the rows catches it first.
    if (rows.t.size() != std::size(kLongTableUv)) {
        throw std::logic_error("the stored Planckian table does not fit its temperatures");
    }
    rows.u.reserve(rows.t.size());
    rows.v.reserve(rows.t.size());
    for (const auto& uv : kLongTableUv) {
        rows.u.push_back(uv[0]);
        rows.v.push_back(uv[1]);
    }
    add_boxes(rows);
    return rows;
}

}  // namespace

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

void add_computed_rows(PlanckianRows& rows, std::span<const double> temperatures) {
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

void add_boxes(PlanckianRows& rows) {
    rows.boxes.clear();
    for (std::size_t first = 0; first < rows.t.size(); first += kBlockRows) {
        const std::size_t end = std::min(rows.t.size(), first + kBlockRows);
        PlanckianRows::Box box{rows.u[first], rows.u[first], rows.v[first], rows.v[first]};
        for (std::size_t i = first + 1; i < end; ++i) {
            box.u_min = std::min(box.u_min, rows.u[i]);
            box.u_max = std::max(box.u_max, rows.u[i]);
            box.v_min = std::min(box.v_min, rows.v[i]);
            box.v_max = std::max(box.v_max, rows.v[i]);
        }
        rows.boxes.push_back(box);
    }
}

std::size_t nearest_row(const PlanckianRows& rows, double u, double v) {
    double best = std::numeric_limits<double>::infinity();
    std::size_t nearest = 0;
    if (rows.boxes.empty()) {
        return nearest;
    }
    // The block whose box is nearest first, for a small best distance early;
    // then every block that might still hold a row as near.
    std::size_t first = 0;
    double first_distance = std::numeric_limits<double>::infinity();
    for (std::size_t b = 0; b < rows.boxes.size(); ++b) {
        const double d2 = box_distance2(rows.boxes[b], u, v);
        if (d2 < first_distance) {
            first_distance = d2;
            first = b;
        }
    }
    scan_block(rows, first, u, v, best, nearest);
    for (std::size_t b = 0; b < rows.boxes.size(); ++b) {
        if (b != first && !(box_distance2(rows.boxes[b], u, v) > best)) {
            scan_block(rows, b, u, v, best, nearest);
        }
    }
    return nearest;
}

PlanckianRows computed_rows(PlanckTable which) {
    const double end = which == PlanckTable::to_25000k ? kShortTableEndK : kLongTableEndK;
    PlanckianRows rows;
    add_computed_rows(rows, ohno_temperatures(kTableStartK, end));
    add_boxes(rows);
    return rows;
}

const PlanckianRows& planckian_rows(PlanckTable which) {
    static const PlanckianRows long_rows = stored_long_rows();
    if (which == PlanckTable::to_25000k) {
        static const PlanckianRows short_rows =
            truncated(long_rows, kShortTableEndK, kShortTableClosingUv);
        return short_rows;
    }
    return long_rows;
}

}  // namespace colorimetry::detail
