#include "tavrelo/ui/widgets/spectrum_view.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>

namespace tavrelo {
namespace {

constexpr int kMinimumHeight = 150;
constexpr int kBaselineFromBottom = 18;  // the base line sits above the labels
constexpr int kGridTop = 22;
constexpr int kFontPoints = 8;
constexpr int kFillAlpha = 55;
constexpr int kCurveWidth = 2;
const QColor kHintColour{0xff, 0xb0, 0x28};
// Where the window's edge labels ("380 нм", "780 нм") sit: from the left
// edge, and up to the right edge.
constexpr double kLeftLabelX = 5.0;
constexpr double kRightLabelInset = 4.0;
constexpr double kRightLabelBox = 66.0;

QString nm_label(double nm) {
    return QString::fromStdString(chart::nm_text(nm));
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

void SpectrumView::set_spectrum(std::vector<double> nm, std::vector<double> vals) {
    _nm = std::move(nm);
    _vals = std::move(vals);
    _peak = chart::metrics_peak(_nm, _vals);
    if (!_nm.empty()) {
        const auto [lo, hi] = std::minmax_element(_nm.begin(), _nm.end());
        _lo = *lo;
        _hi = *hi;
    }
    _recalc_window();
    update();
}

void SpectrumView::_recalc_window() {
    view_ = chart::view_for(_range_mode, _nm.empty() ? std::nullopt
                                                     : std::optional(chart::Interval{_lo, _hi}));
}

void SpectrumView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();
    const double base = h - kBaselineFromBottom;
    const QPen grid_pen(palette().mid().color(), 1);
    p.setPen(grid_pen);
    p.drawLine(QPointF(0, base), QPointF(w, base));
    QFont font = p.font();
    font.setPointSize(kFontPoints);
    p.setFont(font);
    if (_vals.empty()) {
        p.drawText(QRectF(0, 0, w, base), Qt::AlignCenter, QStringLiteral("замеров ещё не было"));
        return;
    }

    chart::Interval win = view_.window;
    if (win.hi <= win.lo)
        win = {0.0, 1.0};
    double vmax = *std::max_element(_vals.begin(), _vals.end());
    if (vmax == 0.0)
        vmax = 1.0;

    const QFontMetricsF metrics(font);
    const QString lo_text = nm_label(win.lo) + QStringLiteral(" нм");
    const QString hi_text = nm_label(win.hi) + QStringLiteral(" нм");
    const double left_end = kLeftLabelX + metrics.horizontalAdvance(lo_text);
    const double right_start = w - kRightLabelInset - metrics.horizontalAdvance(hi_text);
    for (const double t : chart::grid_ticks(win)) {
        const double x = chart::x_of(t, win, w);
        p.drawLine(QPointF(x, kGridTop), QPointF(x, base));
        const QString label = nm_label(t);
        if (chart::grid_label_fits(x, metrics.horizontalAdvance(label), left_end, right_start))
            p.drawText(QRectF(x - 24, h - 17, 48, 12), Qt::AlignCenter, label);
    }

    const std::size_t n = std::min(_nm.size(), _vals.size());
    if (n < 2)
        return;
    // Polygons rather than a painter path: for a few thousand points the
    // antialiased path costs several times more to fill and stroke.
    QPolygonF curve;
    curve.reserve(static_cast<qsizetype>(n) + 2);
    for (std::size_t i = 0; i < n; ++i)
        curve << QPointF(chart::x_of(_nm[i], win, w), chart::y_of(_vals[i], vmax, h));
    QPolygonF fill = curve;
    fill << QPointF(curve.back().x(), base) << QPointF(curve.front().x(), base);
    QColor fill_colour = ACCENT;
    fill_colour.setAlpha(kFillAlpha);
    p.setPen(Qt::NoPen);
    p.setBrush(fill_colour);
    p.drawPolygon(fill);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ACCENT, kCurveWidth));
    p.drawPolyline(curve);

    p.setPen(grid_pen);
    p.drawText(QPointF(kLeftLabelX, h - 5), lo_text);
    p.drawText(QRectF(w - kRightLabelInset - kRightLabelBox, h - 16, kRightLabelBox, 12),
               Qt::AlignRight | Qt::AlignTop, hi_text);
    if (_peak) {
        p.drawText(QRectF(0, 4, w - 8, 16), Qt::AlignRight | Qt::AlignTop,
                   QStringLiteral("пик ") + nm_label(*_peak) + QStringLiteral(" нм"));
    }
    p.setPen(kHintColour);
    if (view_.below) {
        p.drawText(QRectF(4, 2, 130, 14), Qt::AlignLeft | Qt::AlignTop,
                   QStringLiteral("◀ ") + nm_label(_lo) + QStringLiteral(" нм"));
    }
    if (view_.above) {
        p.drawText(QRectF(w - 134, 2, 130, 14), Qt::AlignRight | Qt::AlignTop,
                   nm_label(_hi) + QStringLiteral(" нм ▶"));
    }
}

}  // namespace tavrelo
