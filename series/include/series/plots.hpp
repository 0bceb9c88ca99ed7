#pragma once
// The plots of a series as values, drawn alike by the report (PDF) and the
// window (QPainter): for a sweep, relative illuminance against level with
// the straight line for reference, CCT against level and Δu′v′ against
// level; for a stability run, illuminance and CCT against time with the
// tolerance band and the moment it became stable.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "series/results.hpp"

namespace series {

struct PlotAxis {
    std::string label;
    double lo = 0.0;
    double hi = 1.0;
    std::vector<double> ticks;
};

struct PlotLine {
    std::vector<std::pair<double, double>> points;
    bool reference = false;  // drawn thin and dashed, without markers
};

struct Plot {
    std::string title;
    PlotAxis x;
    PlotAxis y;
    std::vector<PlotLine> lines;
    // A stability run: the band the last readings must stay in.
    std::optional<std::pair<double, double>> band;
    std::optional<double> stable_at;  // x of the moment it became stable
};

std::vector<Plot> series_plots(const SeriesResult& result);

// Round tick values covering [lo, hi], about `count` of them; the axis
// range widened to the outer ticks.
PlotAxis nice_axis(std::string label, double lo, double hi, int count = 5);

// The text of a tick value: as few decimals as its step needs.
std::string tick_text(double value, double step);

}  // namespace series
