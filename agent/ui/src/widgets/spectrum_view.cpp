/*
 * Paints one spectrum as a filled curve, or several as thin overlays with a legend. The setters
 * store the curves or the range mode, then recompute the visible window and request a repaint.
 * _paint only reads that state and draws at a given size, so the screen and to_image share one
 * drawing routine. Wavelengths and values become pixels through the chart functions, while the
 * legend is laid out first because its height decides where the grid and curves begin.
 */
#include "tavrelo/ui/widgets/spectrum_view.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <limits>

namespace tavrelo {
namespace {

constexpr int kMinimumHeight = 150;
constexpr int kBaselineFromBottom = 18;  // the base line sits above the labels
constexpr int kGridTop = 22;
constexpr int kFontPoints = 8;
constexpr int kFillAlpha = 55;
constexpr int kCurveWidth = 2;
constexpr int kOverlayCurveWidth = 1;
const QColor kHintColour{0xff, 0xb0, 0x28};
// Where the window's edge labels ("380 нм", "780 нм") sit: from the left
// edge, and up to the right edge.
constexpr double kLeftLabelX = 5.0;
constexpr double kRightLabelInset = 4.0;
constexpr double kRightLabelBox = 66.0;
// The legend: rows of "▬ time" entries in the band above the curves,
// clear of the hint on the left when there is one.
constexpr double kLegendX = 8.0;
constexpr double kLegendHintRoom = 140.0;
constexpr double kLegendTop = 2.0;
constexpr double kLegendRow = 14.0;
constexpr double kLegendSwatch = 12.0;
constexpr double kLegendGap = 12.0;

QString nm_label(double nm) {
    return QString::fromStdString(chart::nm_text(nm));
}

// Starts from zero, so an empty or wholly negative list gives 0, which _paint replaces before
// dividing. NaN values lose the comparison and are ignored.
double highest(const std::vector<double>& vals) {
    double top = 0.0;
    for (const double v : vals)
        if (v > top)
            top = v;
    return top;
}

}  // namespace

SpectrumView::SpectrumView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("spectrum_view"));
    setMinimumHeight(kMinimumHeight);
}

void SpectrumView::set_range_mode(const std::string& mode) {
    _range_mode = chart::normalise_range_mode(mode);
    _recalc_window();
    update();
}

// Takes the same path as overlays, as a list of one. Normalising would change nothing here,
// because a lone curve's own maximum is also the shared one. Its colour and label keep the
// defaults of ChartCurve.
void SpectrumView::set_spectrum(std::vector<double> nm, std::vector<double> vals) {
    std::vector<ChartCurve> one(1);
    one[0].nm = std::move(nm);
    one[0].vals = std::move(vals);
    set_curves(std::move(one), false);
}

void SpectrumView::set_curves(std::vector<ChartCurve> curves, bool normalise) {
    _curves = std::move(curves);
    _normalise = normalise;
    // Overlays have no single peak to name, so the caption appears for one curve only.
    _peak =
        _curves.size() == 1 ? chart::metrics_peak(_curves[0].nm, _curves[0].vals) : std::nullopt;
    // lo starts above hi, so the test after the loop passes only if some curve had wavelengths.
    // Otherwise _lo and _hi keep their old values, which _recalc_window then leaves unused.
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (const ChartCurve& curve : _curves) {
        if (curve.nm.empty())
            continue;
        // Searches for both ends instead of taking the first and last entries, so the wavelengths
        // need not be sorted for this.
        const auto [first, last] = std::minmax_element(curve.nm.begin(), curve.nm.end());
        lo = std::min(lo, *first);
        hi = std::max(hi, *last);
    }
    if (lo <= hi) {
        _lo = lo;
        _hi = hi;
    }
    _recalc_window();
    update();
}

// Has to run after a change to the curves, their limits or the range mode, since _paint relies on
// view_ being current.
void SpectrumView::_recalc_window() {
    const bool any = std::any_of(_curves.begin(), _curves.end(),
                                 [](const ChartCurve& c) { return !c.nm.empty(); });
    view_ =
        chart::view_for(_range_mode, any ? std::optional(chart::Interval{_lo, _hi}) : std::nullopt);
}

QImage SpectrumView::to_image(QSize size) const {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined content, so it is filled before drawing. The painter also needs
    // the widget's font, which it does not take over by itself when it paints on an image.
    image.fill(palette().window().color());
    QPainter p(&image);
    p.setFont(font());
    _paint(p, size.width(), size.height());
    return image;
}

void SpectrumView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    _paint(p, width(), height());
}

void SpectrumView::_paint(QPainter& p, double w, double h) const {
    p.setRenderHint(QPainter::Antialiasing);
    const double base = h - kBaselineFromBottom;
    const QPen grid_pen(palette().mid().color(), 1);
    p.setPen(grid_pen);
    p.drawLine(QPointF(0, base), QPointF(w, base));
    QFont font = p.font();
    font.setPointSize(kFontPoints);
    p.setFont(font);
    const bool any = std::any_of(_curves.begin(), _curves.end(),
                                 [](const ChartCurve& c) { return !c.vals.empty(); });
    // With no values to show, the message replaces the grid, edge labels and hints; the base line
    // is already drawn.
    if (!any) {
        p.drawText(QRectF(0, 0, w, base), Qt::AlignCenter, QStringLiteral("замеров ещё не было"));
        return;
    }

    chart::Interval win = view_.window;
    // An empty window would make x_of divide by zero. This can matter when a curve has values but
    // no wavelengths.
    if (win.hi <= win.lo)
        win = {0.0, 1.0};

    const bool single = _curves.size() == 1;
    const QFontMetricsF metrics(font);
    // A legend of more than one row moves the grid and the curves down,
    // below its band.
    const std::vector<LegendEntry> legend =
        single ? std::vector<LegendEntry>() : _legend_layout(metrics, w);
    // The last entry's row gives the shift: three rows put it at 30, which is 28 px of drop, and a
    // single row gives 0.
    const double drop = legend.empty() ? 0.0 : legend.back().at.y() - kLegendTop;
    const QString lo_text = nm_label(win.lo) + QStringLiteral(" нм");
    const QString hi_text = nm_label(win.hi) + QStringLiteral(" нм");
    const double left_end = kLeftLabelX + metrics.horizontalAdvance(lo_text);
    const double right_start = w - kRightLabelInset - metrics.horizontalAdvance(hi_text);
    for (const double t : chart::grid_ticks(win)) {
        const double x = chart::x_of(t, win, w);
        p.drawLine(QPointF(x, kGridTop + drop), QPointF(x, base));
        const QString label = nm_label(t);
        // The grid line is drawn even when its number would run into an edge label; just the
        // number is left out.
        if (chart::grid_label_fits(x, metrics.horizontalAdvance(label), left_end, right_start))
            p.drawText(QRectF(x - 24, h - 17, 48, 12), Qt::AlignCenter, label);
    }

    double shared_top = 0.0;
    for (const ChartCurve& curve : _curves)
        shared_top = std::max(shared_top, highest(curve.vals));
    for (const ChartCurve& curve : _curves) {
        const std::size_t n = std::min(curve.nm.size(), curve.vals.size());
        if (n < 2)
            continue;
        // With normalising each curve is scaled to its own maximum. Without it, curves peaking at
        // 2 and 8 share the scale of 8, and the first reaches a quarter of the height.
        double vmax = _normalise ? highest(curve.vals) : shared_top;
        // A curve of zeros would otherwise divide by zero; it is drawn as a flat line.
        if (vmax == 0.0)
            vmax = 1.0;
        std::vector<chart::PixelPoint> points(n);
        // The height passed to y_of is reduced by the drop and the result is moved down by it. The
        // zero level therefore stays 24 px above the bottom, while the top moves from 16 px to 16
        // + drop.
        for (std::size_t i = 0; i < n; ++i)
            points[i] = {chart::x_of(curve.nm[i], win, w),
                         drop + chart::y_of(curve.vals[i], vmax, h - drop)};
        // Polygons rather than a painter path: for a few thousand points the
        // antialiased path costs several times more to fill and stroke.
        // The single curve's 2 px antialiased stroke costs per segment
        // (0.75 ms for 2,000), so it takes only the points the picture
        // needs. The overlays' 1 px lines are cheap, and there the blending
        // at each joint of the full polyline is part of their look.
        QPolygonF line;
        if (_every_point || !single) {
            line.reserve(static_cast<qsizetype>(n) + 2);
            for (const chart::PixelPoint& pt : points)
                line << QPointF(pt.x, pt.y);
        } else {
            const std::vector<std::size_t> kept =
                chart::simplified(points, chart::kSimplifyTolerancePx);
            line.reserve(static_cast<qsizetype>(kept.size()) + 2);
            for (const std::size_t i : kept)
                line << QPointF(points[i].x, points[i].y);
        }
        if (single) {
            QPolygonF fill = line;
            // Closes the shape straight down from the last point to the base line and back below
            // the first. These corners go into a copy, so the stroke does not run along the base.
            fill << QPointF(line.back().x(), base) << QPointF(line.front().x(), base);
            QColor fill_colour = curve.colour;
            fill_colour.setAlpha(kFillAlpha);
            p.setPen(Qt::NoPen);
            p.setBrush(fill_colour);
            // The fill's edge lies under the curve's 2 px stroke, which is
            // antialiased; filling without it costs a fraction.
            p.setRenderHint(QPainter::Antialiasing, false);
            p.drawPolygon(fill);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setBrush(Qt::NoBrush);
        }
        p.setPen(QPen(curve.colour, single ? kCurveWidth : kOverlayCurveWidth));
        p.drawPolyline(line);
    }

    // The curves left their own pen behind. The texts come after them so that a curve does not
    // cover the labels.
    p.setPen(grid_pen);
    p.drawText(QPointF(kLeftLabelX, h - 5), lo_text);
    p.drawText(QRectF(w - kRightLabelInset - kRightLabelBox, h - 16, kRightLabelBox, 12),
               Qt::AlignRight | Qt::AlignTop, hi_text);
    if (_peak) {
        p.drawText(QRectF(0, 4, w - 8, 16), Qt::AlignRight | Qt::AlignTop,
                   QStringLiteral("пик ") + nm_label(*_peak) + QStringLiteral(" нм"));
    }
    for (const LegendEntry& entry : legend) {
        const double mid = entry.at.y() + kLegendRow / 2;
        p.setPen(QPen(entry.curve->colour, 3));
        p.drawLine(QPointF(entry.at.x(), mid), QPointF(entry.at.x() + kLegendSwatch, mid));
        p.setPen(palette().text().color());
        // The gap of 4 px is also counted in _legend_layout, and the two must change together.
        p.drawText(QRectF(entry.at.x() + kLegendSwatch + 4, entry.at.y(), w, kLegendRow),
                   Qt::AlignLeft | Qt::AlignVCenter, entry.curve->label);
    }
    p.setPen(kHintColour);
    // The hint gives the end of the data, not of the window, to show how far the spectrum goes on
    // outside it.
    if (view_.below) {
        p.drawText(QRectF(4, 2, 130, 14), Qt::AlignLeft | Qt::AlignTop,
                   QStringLiteral("◀ ") + nm_label(_lo) + QStringLiteral(" нм"));
    }
    if (view_.above) {
        p.drawText(QRectF(w - 134, 2, 130, 14), Qt::AlignRight | Qt::AlignTop,
                   nm_label(_hi) + QStringLiteral(" нм ▶"));
    }
}

// Entries flow left to right and wrap to further rows.
std::vector<SpectrumView::LegendEntry> SpectrumView::_legend_layout(const QFontMetricsF& metrics,
                                                                    double w) const {
    // Room for a hint is reserved on the side that has one. The layout therefore depends on view_
    // and must be computed after it.
    const double left = view_.below ? kLegendHintRoom : kLegendX;
    const double right = w - (view_.above ? kLegendHintRoom : kLegendX);
    std::vector<LegendEntry> placed;
    double x = left;
    double y = kLegendTop;
    for (const ChartCurve& curve : _curves) {
        const double width = kLegendSwatch + 4 + metrics.horizontalAdvance(curve.label);
        // The first entry of a row is placed even if it is too wide, so no row stays empty. In a
        // 300 px widget without hints, entries 120 px wide start at 8 and 140; a third at 272
        // would end at 392, past 292, and moves to the next row.
        if (x > left && x + width > right) {
            x = left;
            y += kLegendRow;
        }
        // Points into _curves, so the result is valid only until the curves are replaced; _paint
        // uses it within one call.
        placed.push_back({QPointF(x, y), &curve});
        x += width + kLegendGap;
    }
    return placed;
}

}  // namespace tavrelo
