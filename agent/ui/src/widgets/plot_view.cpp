/*
 * Draws a line plot in a widget. set_plot stores the plot and schedules a repaint, and paintEvent
 * builds the picture again from that stored plot, with nothing else kept between paints. Two
 * lambdas turn data values into pixels through the plot's own axis ranges, and the band, ticks,
 * lines and stable mark share them, so they stay aligned. Painting runs from back to front: the
 * band first, then frame and ticks, then curves, and the stable mark on top.
 */
#include "tavrelo/ui/widgets/plot_view.hpp"

#include <QPainter>
#include <QPainterPath>

namespace tavrelo {
namespace {

const QColor kGrid(150, 150, 150);
const QColor kCurve(31, 97, 178);
const QColor kBand(217, 235, 217);
const QColor kStable(31, 158, 90);
// Margins in pixels around the plotting area, holding the tick labels and the texts. At the
// minimum size of 240 by 180 the area is 176 by 116.
constexpr int kLeft = 54;
constexpr int kTop = 30;
constexpr int kRight = 10;
constexpr int kBottom = 34;

}  // namespace

PlotView::PlotView(QWidget* parent) : QWidget(parent) {
    setMinimumSize(240, 180);
}

void PlotView::set_plot(series::Plot plot) {
    plot_ = std::move(plot);
    setAccessibleName(QString::fromStdString(plot_.title));
    update();
}

void PlotView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area(kLeft, kTop, width() - kLeft - kRight, height() - kTop - kBottom);
    // Below 10 pixels either way the widget stays blank, title included.
    if (area.width() < 10 || area.height() < 10)
        return;
    const series::Plot& plot = plot_;
    auto px = [&](double x) {
        // The range is the divisor, so hi must differ from lo on both axes.
        return area.left() + (x - plot.x.lo) / (plot.x.hi - plot.x.lo) * area.width();
    };
    auto py = [&](double y) {
        // Pixel y grows downwards, hence the subtraction from the bottom: y.lo lands on the bottom
        // edge and y.hi on the top edge.
        return area.bottom() - (y - plot.y.lo) / (plot.y.hi - plot.y.lo) * area.height();
    };
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QPointF(4, 14), QString::fromStdString(plot.title));
    if (plot.band) {
        const double top = py(plot.band->second);
        // The band's second value is its upper end and so has the smaller pixel y. A band with
        // equal ends still shows, one pixel high.
        p.fillRect(QRectF(area.left(), top, area.width(), std::max(1.0, py(plot.band->first) - top)),
                   kBand);
    }
    p.setFont(small);
    p.setPen(kGrid);
    p.drawRect(area);
    const QFontMetricsF metrics(small);
    // tick_text takes the tick spacing along with the value; a lone tick has no spacing, so 1.0 is
    // passed.
    const double x_step = plot.x.ticks.size() > 1 ? plot.x.ticks[1] - plot.x.ticks[0] : 1.0;
    const double y_step = plot.y.ticks.size() > 1 ? plot.y.ticks[1] - plot.y.ticks[0] : 1.0;
    for (const double t : plot.x.ticks) {
        const QString label = QString::fromStdString(series::tick_text(t, x_step));
        p.drawLine(QPointF(px(t), area.bottom()), QPointF(px(t), area.bottom() + 3));
        p.drawText(QPointF(px(t) - metrics.horizontalAdvance(label) / 2, area.bottom() + 14),
                   label);
    }
    for (const double t : plot.y.ticks) {
        const QString label = QString::fromStdString(series::tick_text(t, y_step));
        p.drawLine(QPointF(area.left() - 3, py(t)), QPointF(area.left(), py(t)));
        p.drawText(QPointF(area.left() - 6 - metrics.horizontalAdvance(label), py(t) + 4), label);
    }
    p.setPen(palette().color(QPalette::WindowText));
    const QString x_label = QString::fromStdString(plot.x.label);
    p.drawText(QPointF(area.right() - metrics.horizontalAdvance(x_label), height() - 4), x_label);
    p.drawText(QPointF(4, kTop - 6), QString::fromStdString(plot.y.label));
    for (const series::PlotLine& line : plot.lines) {
        QPainterPath path;
        for (std::size_t i = 0; i < line.points.size(); ++i) {
            const QPointF at(px(line.points[i].first), py(line.points[i].second));
            if (i == 0)
                path.moveTo(at);
            else
                path.lineTo(at);
        }
        QPen pen(line.reference ? kGrid : kCurve, line.reference ? 1.0 : 1.6);
        if (line.reference)
            pen.setStyle(Qt::DashLine);
        p.setPen(pen);
        p.drawPath(path);
        if (!line.reference) {
            p.setBrush(kCurve);
            for (const auto& [x, y] : line.points)
                p.drawEllipse(QPointF(px(x), py(y)), 2.5, 2.5);
            // Without this reset, drawPath would fill the next line's path.
            p.setBrush(Qt::NoBrush);
        }
    }
    if (plot.stable_at) {
        QPen pen(kStable, 1.2, Qt::DashLine);
        p.setPen(pen);
        p.drawLine(QPointF(px(*plot.stable_at), area.top()),
                   QPointF(px(*plot.stable_at), area.bottom()));
        p.drawText(QPointF(px(*plot.stable_at) + 4, area.top() + 12), QStringLiteral("стабилен"));
    }
}

}  // namespace tavrelo
