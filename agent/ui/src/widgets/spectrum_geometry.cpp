/*
 * Does the arithmetic of the spectrum chart without drawing or keeping state. view_for chooses the
 * wavelength window, and x_of and y_of then map values into pixels for that window. grid_ticks and
 * grid_label_fits settle where grid lines and their labels go, and simplified thins a curve
 * already in pixels. self_check runs worked examples and throws at the first one that differs.
 */
#include "tavrelo/ui/widgets/spectrum_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "tavrelo/rounding.hpp"

namespace tavrelo::chart {
namespace {

constexpr double kHintSlackNm = 1.0;
constexpr double kWideSpanNm = 500.0;
constexpr double kCoarseStepNm = 100.0;
constexpr double kFineStepNm = 50.0;
constexpr double kMarginPx = 5.0;
constexpr double kBottomPx = 24.0;       // the zero line above the wavelength labels
constexpr double kVerticalRoomPx = 40.0;  // room left for labels above and below

// No value means there is no fixed window, and the caller then uses the data's own range.
std::optional<Interval> preset(std::string_view mode) {
    if (mode == "visible")
        return kVisiblePreset;
    if (mode == "wide")
        return kWidePreset;
    return std::nullopt;
}

}  // namespace

std::string normalise_range_mode(std::string_view mode) {
    if (mode == "visible" || mode == "wide")
        return std::string(mode);
    return "auto";
}

View view_for(std::string_view mode, std::optional<Interval> data) {
    if (!data)
        return {};
    View view;
    view.window = preset(mode).value_or(*data);
    // Negative when the two ranges do not meet. For data from 230 to 450 nm the visible window,
    // 380 to 780, overlaps by 70 nm, which counts as too little, so the data's range is shown; the
    // wide window, 250 to 1050, overlaps by 200 nm and stays.
    const double overlap =
        std::min(view.window.hi, data->hi) - std::max(view.window.lo, data->lo);
    if (overlap < kMinOverlapNm)
        view.window = *data;
    // Compared with the final window, so both hints are off after a fall-back to the data.
    view.below = data->lo < view.window.lo - kHintSlackNm;
    view.above = data->hi > view.window.hi + kHintSlackNm;
    return view;
}

std::optional<double> metrics_peak(std::span<const double> nm, std::span<const double> vals) {
    if (vals.empty())
        return std::nullopt;
    const std::size_t i = first_max_index(vals);
    // The two spans may differ in length; a maximum without a wavelength gives no peak.
    if (i >= nm.size())
        return std::nullopt;
    return nm[i];
}

std::vector<double> grid_ticks(Interval window) {
    std::vector<double> ticks;
    // Written as a negation so that NaN ends are rejected too; an infinite end would keep the loop
    // below from finishing.
    if (!(window.hi > window.lo) || !std::isfinite(window.lo) || !std::isfinite(window.hi))
        return ticks;
    const double step = window.hi - window.lo > kWideSpanNm ? kCoarseStepNm : kFineStepNm;
    // Starts at the first multiple of the step strictly above lo and stops 1 nm short of hi, so no
    // line falls on the window's edges. For 380 to 780 the step is 50, floor(7.6) + 1 gives 8, and
    // the ticks run from 400 to 750.
    for (double t = (std::floor(window.lo / step) + 1.0) * step; t < window.hi - 1.0; t += step)
        ticks.push_back(t);
    return ticks;
}

bool grid_label_fits(double x, double width, double left_end, double right_start, double gap) {
    return x - width / 2.0 >= left_end + gap && x + width / 2.0 <= right_start - gap;
}

std::string nm_text(double nm) {
    return format_fixed(nm, 0);
}

double x_of(double nm, Interval window, double width) {
    // lo maps to 5 and hi to width − 5. Wavelengths outside the window are not clamped and land
    // beyond those margins. The window must not be empty.
    return (nm - window.lo) / (window.hi - window.lo) * (width - 2 * kMarginPx) + kMarginPx;
}

double y_of(double value, double vmax, double height) {
    // Zero lies 24 px above the bottom and vmax 16 px below the top. vmax must not be zero.
    return height - kBottomPx - value / vmax * (height - kVerticalRoomPx);
}

// Returns ascending indices of the points to keep. A span is split at its point farthest from the
// straight line between its ends, until none lies farther off than the tolerance; the first and
// last points stay.
std::vector<std::size_t> simplified(std::span<const PixelPoint> points, double tolerance) {
    const std::size_t n = points.size();
    std::vector<std::size_t> kept;
    const bool finite = std::all_of(points.begin(), points.end(), [](const PixelPoint& p) {
        return std::isfinite(p.x) && std::isfinite(p.y);
    });
    // A NaN distance would lose the comparisons below and its point would silently vanish, so such
    // curves are kept whole.
    if (n < 3 || !finite) {
        for (std::size_t i = 0; i < n; ++i)
            kept.push_back(i);
        return kept;
    }
    std::vector<bool> keep(n, false);
    keep.front() = true;
    keep.back() = true;
    const double tolerance2 = tolerance * tolerance;
    // Spans still to look at; a stack instead of recursion, so that a long
    // noisy curve cannot run deep.
    std::vector<std::pair<std::size_t, std::size_t>> spans{{0, n - 1}};
    while (!spans.empty()) {
        const auto [a, b] = spans.back();
        spans.pop_back();
        const double dx = points[b].x - points[a].x;
        const double dy = points[b].y - points[a].y;
        const double length2 = dx * dx + dy * dy;
        // Remains −1 when a and b are neighbours, so such a span is not split again.
        double farthest2 = -1.0;
        std::size_t farthest = a;
        for (std::size_t i = a + 1; i < b; ++i) {
            const double px = points[i].x - points[a].x;
            const double py = points[i].y - points[a].y;
            // Squared distance to the segment from a to b: a point beside a
            // steep peak may project beyond its ends.
            const double t =
                length2 > 0.0 ? std::clamp((px * dx + py * dy) / length2, 0.0, 1.0) : 0.0;
            const double ex = px - t * dx;
            const double ey = py - t * dy;
            const double d2 = ex * ex + ey * ey;
            if (d2 > farthest2) {
                farthest2 = d2;
                farthest = i;
            }
        }
        if (farthest2 > tolerance2) {
            keep[farthest] = true;
            spans.push_back({a, farthest});
            spans.push_back({farthest, b});
        }
    }
    for (std::size_t i = 0; i < n; ++i)
        if (keep[i])
            kept.push_back(i);
    return kept;
}

void self_check() {
    auto require = [](bool ok, const char* what) {
        if (!ok)
            throw std::runtime_error(std::string("spectrum chart: ") + what);
    };
    const View pro_visible = view_for("visible", Interval{380.0, 1050.0});
    require(pro_visible == View{{380.0, 780.0}, false, true}, "visible window over a Pro");
    require(view_for("visible", Interval{230.0, 450.0}) == View{{230.0, 450.0}, false, false},
            "fall-back to the data for a small overlap");
    require(view_for("wide", Interval{230.0, 450.0}) == View{{250.0, 1050.0}, true, false},
            "wide window with a hint below");
    require(grid_ticks({380.0, 780.0}).size() == 8 && grid_ticks({380.0, 780.0})[0] == 400.0,
            "fine grid");
    require(grid_ticks({380.0, 1050.0}).size() == 7, "coarse grid");
    const double nm[] = {450.0, 453.0, 460.0};
    const double vals[] = {0.5, 1.0, 1.0};
    require(metrics_peak(nm, vals) == 453.0, "first largest value");
    require(nm_text(452.5) == "452" && nm_text(453.5) == "454", "ties to even");
    require(normalise_range_mode("zoom") == "auto", "unknown preset");
}

}  // namespace tavrelo::chart
