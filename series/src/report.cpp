/*
 * Lays out a series as a PDF: title, summary lines, plots in two columns, then the table of steps,
 * which continues on new pages. report_pdf moves one vertical position y down the page, and each
 * block starts where the previous one left it. draw_plot maps plot values into the box it is
 * given, while step_row and figure_text turn a step into table cells. The pen's colour, width and
 * dash persist between calls, so each block sets what it needs before drawing.
 */
#include "series/report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "series/pdf.hpp"
#include "series/plots.hpp"
#include "tavrelo/local_time.hpp"

namespace series {
namespace {

constexpr double kMargin = 40.0;
constexpr double kTitleSize = 15.0;
constexpr double kTextSize = 9.0;
constexpr double kSmallSize = 7.0;
constexpr double kRowHeight = 11.0;
constexpr pdf::Colour kInk{0.1, 0.1, 0.1};
constexpr pdf::Colour kGrey{0.6, 0.6, 0.6};
constexpr pdf::Colour kCurve{0.12, 0.38, 0.7};
constexpr pdf::Colour kBand{0.85, 0.92, 0.85};
constexpr pdf::Colour kStable{0.12, 0.62, 0.35};

// The table's column widths in points, in the order of kStepColumns.
constexpr std::array<double, kStepColumns.size()> kColumnWidths = {
    24, 40, 50, 38, 36, 36, 40, 40, 26, 26, 26, 26, 32, 38, 60};


// Paints from back to front: band, ticks, frame, curves, then the stability mark, so the filled
// band can't cover a curve. The frame sits inside the given box with 44 points free on the left,
// 10 on the right and 28 above and below for titles and labels.
void draw_plot(pdf::Document& doc, pdf::Page& page, const Plot& plot, double left, double top,
               double width, double height) {
    const double plot_left = left + 44;
    const double plot_top = top + 28;
    const double plot_w = width - 54;
    const double plot_h = height - 56;
    // Divides by the axis span, so the axis must have hi above lo, which nice_axis provides.
    auto px = [&](double x) {
        return plot_left + (x - plot.x.lo) / (plot.x.hi - plot.x.lo) * plot_w;
    };
    // Page y grows downwards, so the value is subtracted from the bottom edge. With a height of
    // 200 the frame is 144 high, and a value halfway along the axis lands 72 below its top.
    auto py = [&](double y) {
        return plot_top + plot_h - (y - plot.y.lo) / (plot.y.hi - plot.y.lo) * plot_h;
    };
    page.colour(kInk);
    page.text(left, top + 9, kTextSize, plot.title);
    if (plot.band) {
        page.colour(kBand);
        // The band's upper value has the smaller page y and so becomes the top of the rectangle. A
        // very narrow band is still drawn half a point high.
        const double y1 = py(plot.band->second);
        const double y2 = py(plot.band->first);
        page.rect(plot_left, y1, plot_w, std::max(0.5, y2 - y1), true);
    }
    page.line_width(0.4);
    page.colour(kGrey);
    // tick_text derives the number of decimals from the tick spacing, so labels on one axis share
    // their precision. A lone tick falls back to a spacing of 1.
    const double x_step = plot.x.ticks.size() > 1 ? plot.x.ticks[1] - plot.x.ticks[0] : 1.0;
    const double y_step = plot.y.ticks.size() > 1 ? plot.y.ticks[1] - plot.y.ticks[0] : 1.0;
    for (const double t : plot.x.ticks) {
        page.line(px(t), plot_top + plot_h, px(t), plot_top + plot_h + 3);
        const std::string label = tick_text(t, x_step);
        // Half the text width to the left centres the label under its tick; the y labels below
        // subtract the full width to end at the axis.
        page.text(px(t) - doc.text_width(label, kSmallSize) / 2, plot_top + plot_h + 11,
                  kSmallSize, label);
    }
    for (const double t : plot.y.ticks) {
        page.line(plot_left - 3, py(t), plot_left, py(t));
        const std::string label = tick_text(t, y_step);
        page.text(plot_left - 5 - doc.text_width(label, kSmallSize), py(t) + 2.5, kSmallSize,
                  label);
    }
    page.rect(plot_left, plot_top, plot_w, plot_h, false);
    page.colour(kInk);
    page.text(plot_left + plot_w - doc.text_width(plot.x.label, kSmallSize),
              plot_top + plot_h + 21, kSmallSize, plot.x.label);
    page.text(left, plot_top - 4, kSmallSize, plot.y.label);
    for (const PlotLine& line : plot.lines) {
        std::vector<std::pair<double, double>> points;
        for (const auto& [x, y] : line.points)
            points.emplace_back(px(x), py(y));
        page.colour(line.reference ? kGrey : kCurve);
        page.line_width(line.reference ? 0.5 : 1.0);
        // The reference line is dashed and has no point markers. The dash is switched off right
        // after the line, or the marker circles and later strokes would be dashed too.
        page.dash(line.reference);
        page.polyline(points);
        page.dash(false);
        if (!line.reference) {
            for (const auto& [x, y] : points)
                page.circle(x, y, 1.6);
        }
    }
    // stable_at is in the units of the x axis, minutes, and goes through the same mapping as the
    // points.
    if (plot.stable_at) {
        page.colour(kStable);
        page.line_width(0.8);
        page.dash(true);
        page.line(px(*plot.stable_at), plot_top, px(*plot.stable_at), plot_top + plot_h);
        page.dash(false);
        page.text(px(*plot.stable_at) + 3, plot_top + 9, kSmallSize, "стабилен");
    }
}

std::string local(WallTime when) {
    return tavrelo::format_local_time(when, "%Y-%m-%d %H:%M:%S");
}

}  // namespace

// Missing, NaN and infinite values all become a dash, so callers can pass any optional figure
// unchecked. 500.126 with two decimals gives "500.13".
std::string figure_text(const std::optional<double>& value, int decimals) {
    if (!value || !std::isfinite(*value))
        return "—";
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, *value);
    return text;
}

std::string report_pdf(const SeriesResult& result) {
    pdf::Document doc;
    // A pointer rather than a reference, because the table switches it to a new page when it runs
    // out of room.
    pdf::Page* page = &doc.new_page();
    double y = kMargin + kTitleSize;
    page->colour(kInk);
    const std::string title = std::string("Серия замеров") +
                              (result.plan.name.empty() ? "" : ": " + result.plan.name);
    page->text(kMargin, y, kTitleSize, title);
    y += 18;
    // Counts the planned levels, which can be more than the steps measured when the series ended
    // early.
    const std::string kind = result.plan.kind == Kind::Sweep
                                 ? "ступени уровня (" + std::to_string(result.plan.levels.size()) +
                                       " шагов)"
                                 : "стабилизация (замер каждые " +
                                       figure_text(result.plan.interval_s, 0) + " с)";
    const std::string lines[] = {
        "вид: " + kind + "; сканов на шаг: " + std::to_string(result.plan.scans) +
            "; выдержка: " + figure_text(result.plan.settle_s, 1) + " с",
        "прибор: " + (result.device_model.empty() ? std::string("—") : result.device_model) +
            (result.device_name.empty() ? "" : " «" + result.device_name + "»"),
        "начало: " + local(result.started_at) +
            "; конец: " + (result.ended_at ? local(*result.ended_at) : std::string("—")),
        "итог: " + status_text(result) +
            (result.stable_after_s ? "; стабилен через " + figure_text(*result.stable_after_s, 0) +
                                         " с"
                                   : ""),
    };
    for (const std::string& line : lines) {
        page->text(kMargin, y, kTextSize, line);
        y += 13;
    }
    y += 8;
    const std::vector<Plot> plots = series_plots(result);
    // Two plots and a gap of 16 fill the width between the margins.
    const double plot_w = (page->width - 2 * kMargin - 16) / 2;
    const double plot_h = 200;
    for (std::size_t i = 0; i < plots.size(); ++i) {
        // The remainder picks the column and the quotient the row: a third plot, i = 2, goes to
        // the left of the second row.
        const double left = kMargin + (i % 2) * (plot_w + 16);
        const double top = y + (i / 2) * (plot_h + 12);
        draw_plot(doc, *page, plots[i], left, top, plot_w, plot_h);
    }
    // Rounds the number of rows up: three plots take two rows and move y by 2 * 212 + 8 = 432, two
    // plots take one row and move it by 220.
    y += ((plots.size() + 1) / 2) * (plot_h + 12) + 8;

    // Captures page and y by reference, so it writes on whichever page is current and leaves y at
    // the first row below the rule. The rule ends where the last column does.
    auto header = [&] {
        double x = kMargin;
        page->colour(kInk);
        for (std::size_t c = 0; c < kStepColumns.size(); ++c) {
            page->text(x, y, kSmallSize, kStepColumns[c]);
            x += kColumnWidths[c];
        }
        y += 4;
        page->colour(kGrey);
        page->line_width(0.4);
        page->line(kMargin, y, x, y);
        y += kRowHeight - 2;
    };
    header();
    for (const StepResult& step : result.steps) {
        // Checked before a row is written, so a row isn't split between pages. The new page
        // repeats the header: it starts at 47 and the first row follows at 60.
        if (y > page->height - kMargin) {
            page = &doc.new_page();
            y = kMargin + kSmallSize;
            header();
        }
        double x = kMargin;
        // The header leaves the colour grey from its rule.
        page->colour(kInk);
        const std::vector<std::string> cells = step_row(step);
        // The cells must not outnumber the column widths, which are indexed without a check. Text
        // is neither wrapped nor cut to its column.
        for (std::size_t c = 0; c < cells.size(); ++c) {
            page->text(x, y, kSmallSize, cells[c]);
            x += kColumnWidths[c];
        }
        y += kRowHeight;
    }
    return doc.bytes();
}

// The order of the cells must match kStepColumns, as headings and widths are paired with them by
// position alone. A new column needs a change in all three places.
std::vector<std::string> step_row(const StepResult& step) {
    const FigureStats& s = step.stats;
    std::string flags;
    for (std::size_t i = 0; i < step.flags.size(); ++i)
        flags += (i ? ", " : "") + step.flags[i];
    // An incomplete step is marked after its stored flags, with a comma only if there are some.
    // The mark is added to the text alone, not to step.flags.
    if (!step.complete)
        flags += flags.empty() ? "неполный" : ", неполный";
    return {std::to_string(step.index + 1),
            figure_text(step.levels.empty() ? std::nullopt : std::optional(step.levels.front()), 3),
            figure_text(s.illuminance_lx.mean, 2),
            figure_text(s.illuminance_lx.sd, 2),
            figure_text(s.x.mean, 4),
            figure_text(s.y.mean, 4),
            figure_text(s.cct_k.mean, 0),
            figure_text(s.duv.mean, 4),
            figure_text(s.ra.mean, 1),
            figure_text(s.r9.mean, 1),
            figure_text(s.rf.mean, 1),
            figure_text(s.rg.mean, 1),
            figure_text(step.relative_illuminance, 3),
            figure_text(step.delta_u_prime_v_prime, 4),
            flags};
}

}  // namespace series
