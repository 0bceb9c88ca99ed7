/*
 * Turns a series result into plots ready for drawing, each with its lines, rounded axes and, for a
 * stability run, a tolerance band. series_plots picks the set by the plan's kind and hands small
 * accessor functions to measured, which gathers the points. make then fits the y axis over lines
 * and band together, while the x range comes from the caller so that the plots of one series share
 * it. Nothing is drawn here: the report scales the values to the page.
 */
#include "series/plots.hpp"

#include "series/run.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace series {
namespace {

// Minutes for a stability run's time axis; seconds on the scale of a few.
constexpr double kSecondsPerMinute = 60.0;

// Steps without a y value are left out, so the line joins their neighbours across the gap. Points
// keep the order of the steps and are not sorted by x.
PlotLine measured(const SeriesResult& result,
                  double (*x_of)(const StepResult&, const SeriesResult&),
                  const std::optional<double>& (*y_of)(const StepResult&)) {
    PlotLine line;
    for (const StepResult& step : result.steps) {
        if (const auto& y = y_of(step))
            line.points.emplace_back(x_of(step, result), *y);
    }
    return line;
}

// The first channel stands for the whole step, since a step gives its channels one common level.
double level_of(const StepResult& step, const SeriesResult&) {
    return step.levels.empty() ? 0.0 : step.levels.front();
}

double minutes_of(const StepResult& step, const SeriesResult&) {
    return step.elapsed_s / kSecondsPerMinute;
}

const std::optional<double>& relative_of(const StepResult& s) {
    return s.relative_illuminance;
}
const std::optional<double>& cct_of(const StepResult& s) {
    return s.stats.cct_k.mean;
}
const std::optional<double>& duv_of(const StepResult& s) {
    return s.delta_u_prime_v_prime;
}
const std::optional<double>& lx_of(const StepResult& s) {
    return s.stats.illuminance_lx.mean;
}

std::pair<double, double> y_range(const std::vector<PlotLine>& lines,
                                  const std::optional<std::pair<double, double>>& band) {
    double lo = INFINITY;
    double hi = -INFINITY;
    for (const PlotLine& line : lines) {
        for (const auto& [x, y] : line.points) {
            lo = std::min(lo, y);
            hi = std::max(hi, y);
        }
    }
    if (band) {
        lo = std::min(lo, band->first);
        hi = std::max(hi, band->second);
    }
    // With neither a point nor a band, lo is still infinite and a 0 to 1 range stands in.
    if (!std::isfinite(lo))
        return {0.0, 1.0};
    // A flat line gets room above and below: 500 throughout gives 495 to 505, and 0 throughout
    // gives ±1e-6.
    if (hi - lo < 1e-12 * std::max(1.0, std::fabs(hi))) {
        const double pad = std::max(std::fabs(hi) * 0.01, 1e-6);
        return {lo - pad, hi + pad};
    }
    return {lo, hi};
}

// The band of a stability figure: its mean over the last readings of the
// rule's window, ± half the tolerance.
std::optional<std::pair<double, double>> band_of(const SeriesResult& result,
                                                 const std::optional<double>& (*y_of)(const StepResult&),
                                                 double tolerance_pct) {
    const int window = result.plan.window;
    if (static_cast<int>(result.steps.size()) < window)
        return std::nullopt;
    double sum = 0.0;
    for (auto it = result.steps.end() - window; it != result.steps.end(); ++it) {
        // One reading without the figure drops the whole band rather than averaging over fewer
        // readings.
        if (!y_of(*it))
            return std::nullopt;
        sum += *y_of(*it);
    }
    const double mean = sum / window;
    // At a mean of 500 and a tolerance of 2 %, half is 5 and the band runs from 495 to 505. Its
    // full height equals the spread that stable() accepts.
    const double half = mean * tolerance_pct / 200.0;
    return std::pair{mean - half, mean + half};
}

Plot make(std::string title, std::string x_label, std::string y_label, double x_lo, double x_hi,
          std::vector<PlotLine> lines, std::optional<std::pair<double, double>> band = {}) {
    Plot plot;
    plot.title = std::move(title);
    plot.x = nice_axis(std::move(x_label), x_lo, x_hi);
    // Must come before the lines are moved into the plot.
    const auto [lo, hi] = y_range(lines, band);
    plot.y = nice_axis(std::move(y_label), lo, hi);
    plot.lines = std::move(lines);
    plot.band = band;
    return plot;
}

}  // namespace

std::string tick_text(double value, double step) {
    int decimals = 0;
    // Adds decimals until the step becomes whole: 0.25 gives 2.5, then 25, so two decimals. A step
    // of 20 needs none.
    while (decimals < 6 && std::fabs(step * std::pow(10.0, decimals) -
                                     std::round(step * std::pow(10.0, decimals))) > 1e-6)
        ++decimals;
    char text[40];
    // Rounding residue around zero would otherwise print as "-0.00".
    std::snprintf(text, sizeof text, "%.*f", decimals, std::fabs(value) < 1e-12 ? 0.0 : value);
    return text;
}

PlotAxis nice_axis(std::string label, double lo, double hi, int count) {
    PlotAxis axis;
    axis.label = std::move(label);
    // Equal or reversed limits get a span of 1, which keeps log10 below from seeing zero or a
    // negative number.
    if (!(hi > lo)) {
        hi = lo + 1.0;
    }
    const double raw = (hi - lo) / std::max(1, count);
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double step = magnitude;
    // Takes the first round step that is not below the raw one. For 0.13 to 0.87 and a count of 5,
    // raw is 0.148 and the step 0.2, so the axis runs from 0 to 1.
    for (const double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        step = m * magnitude;
        if (step >= raw)
            break;
    }
    // The small offsets keep a limit that already lies on a multiple from moving a whole step
    // outwards: 0.3 / 0.1 comes out just under 3.
    axis.lo = std::floor(lo / step + 1e-9) * step;
    axis.hi = std::ceil(hi / step - 1e-9) * step;
    for (double t = axis.lo; t <= axis.hi + step * 1e-6; t += step)
        axis.ticks.push_back(std::fabs(t) < step * 1e-9 ? 0.0 : t);
    return axis;
}

std::vector<Plot> series_plots(const SeriesResult& result) {
    std::vector<Plot> plots;
    if (result.plan.kind == Kind::Sweep) {
        // Starts inverted, so a result without steps is recognised below by hi < lo.
        double lo = 1.0;
        double hi = 0.0;
        for (const StepResult& step : result.steps) {
            lo = std::min(lo, level_of(step, result));
            hi = std::max(hi, level_of(step, result));
        }
        if (hi < lo) {
            lo = 0.0;
            hi = 1.0;
        }
        // The diagonal where relative illuminance equals the level, for comparison with the
        // measured curve.
        PlotLine straight;
        straight.reference = true;
        straight.points = {{lo, lo}, {hi, hi}};
        plots.push_back(make("Относительная освещённость", "уровень", "E / E(макс)", lo, hi,
                             {straight, measured(result, level_of, relative_of)}));
        plots.push_back(make("Цветовая температура", "уровень", "CCT, K", lo, hi,
                             {measured(result, level_of, cct_of)}));
        plots.push_back(make("Сдвиг цветности к верхнему уровню", "уровень", "Δu′v′", lo, hi,
                             {measured(result, level_of, duv_of)}));
        return plots;
    }
    // The time axis covers at least one minute, even with a single reading at zero.
    double last = 1.0;
    for (const StepResult& step : result.steps)
        last = std::max(last, minutes_of(step, result));
    Plot lx = make("Освещённость", "время, мин", "E, лк", 0.0, last,
                   {measured(result, minutes_of, lx_of)},
                   band_of(result, lx_of, result.plan.tolerance_pct));
    // The colour temperature band uses the fixed tolerance that stable() applies, not the plan's.
    Plot cct = make("Цветовая температура", "время, мин", "CCT, K", 0.0, last,
                    {measured(result, minutes_of, cct_of)},
                    band_of(result, cct_of, kCctTolerancePct));
    if (result.stable_after_s) {
        lx.stable_at = *result.stable_after_s / kSecondsPerMinute;
        cct.stable_at = lx.stable_at;
    }
    plots.push_back(std::move(lx));
    plots.push_back(std::move(cct));
    return plots;
}

}  // namespace series
