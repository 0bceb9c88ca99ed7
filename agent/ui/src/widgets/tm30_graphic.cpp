/*
 * Draws a colour vector graphic: hue-bin wedges and guide circles behind, then arrows from
 * reference to test, the closed test outline and the Rf and Rg figures. set_graphic stores the
 * data and requests a repaint; paintEvent hands the widget's area to paint, which works on other
 * paint devices too. The data-independent background has its own routine, kept as an image for
 * raster devices and drawn directly for others. Both routines use the same scale and centre, so
 * background and data line up.
 */
#include "tavrelo/ui/widgets/tm30_graphic.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tavrelo {
namespace {

using colour_views::kHueBins;

// A square of side 300 px therefore has 100 px per unit, and the unit circle leaves half a unit of
// margin for the bin numbers.
constexpr double kExtent = 1.5;  // the square spans −1.5..1.5 of the unit circle
constexpr double kBinLabelRadius = 1.41;
constexpr double kDividerInner = 0.15;
constexpr double kArrowHead = 0.05;
constexpr int kWedgeAlpha = 70;
constexpr int kCornerPoints = 16;
constexpr int kCaptionPoints = 8;
const QColor kTestColour{0xf0, 0x50, 0x46};
const QColor kDividerColour{0xa6, 0xa6, 0xa6};
const double kGuideRadii[] = {0.8, 0.9, 1.1, 1.2};  // ±10 % and ±20 % chroma

// The colour is packed as 0xRRGGBB: red is the top byte, and the masks take green and blue out of
// the lower ones.
QColor bin_colour(std::size_t bin, int alpha = 255) {
    const std::uint32_t rgb = colour_views::kHueBinColours[bin];
    return QColor(static_cast<int>(rgb >> 16), static_cast<int>((rgb >> 8) & 0xff),
                  static_cast<int>(rgb & 0xff), alpha);
}

}  // namespace

Tm30Graphic::Tm30Graphic(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tm30_graphic"));
    setMinimumSize(240, 240);
}

void Tm30Graphic::set_graphic(const colour_views::VectorGraphic& graphic, std::optional<double> rf,
                              std::optional<double> rg) {
    graphic_ = graphic;
    rf_ = rf;
    rg_ = rg;
    update();
}

void Tm30Graphic::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(rect()));
}

void Tm30Graphic::paint_background(QPainter& p, const QRectF& square) const {
    const double scale = square.width() / (2 * kExtent);
    const QPointF centre = square.center();
    // Chart y grows upwards and pixel y downwards, hence the minus sign.
    const auto at = [&](double x, double y) {
        return QPointF(centre.x() + x * scale, centre.y() - y * scale);
    };
    p.save();
    p.fillRect(square, Qt::white);

    // The bins: pale wedges, dashed dividers and numbers.
    const double deg = 180.0 / std::numbers::pi;
    for (std::size_t j = 0; j < kHueBins; ++j) {
        QPainterPath wedge(centre);
        const QRectF outer(centre.x() - kExtent * scale, centre.y() - kExtent * scale,
                           2 * kExtent * scale, 2 * kExtent * scale);
        // arcTo counts degrees counterclockwise from three o'clock, as the cosine and sine below
        // do once y is flipped. Wedge j thus begins at divider j: the first covers 0 to 22.5
        // degrees, the second 22.5 to 45.
        wedge.arcTo(outer, 22.5 * static_cast<double>(j), 22.5);
        wedge.closeSubpath();
        p.fillPath(wedge, bin_colour(j, kWedgeAlpha));
    }
    // The dividers run out to radius 2.25, beyond the square's corners at about 2.12, and this
    // clip ends them at its edge.
    p.setClipRect(square);
    QFont font = p.font();
    font.setPointSize(kCaptionPoints);
    font.setBold(true);
    p.setFont(font);
    for (std::size_t j = 0; j < kHueBins; ++j) {
        // deg holds the degrees in one radian, so dividing by it gives radians.
        const double a = 22.5 * static_cast<double>(j) / deg;
        p.setPen(QPen(kDividerColour, 0.75, Qt::DashLine));
        p.drawLine(at(kDividerInner * std::cos(a), kDividerInner * std::sin(a)),
                   at(kExtent * 1.5 * std::cos(a), kExtent * 1.5 * std::sin(a)));
        // Half a bin further on, so the number sits in the middle of its wedge: 11.25 degrees for
        // the first.
        const double mid = (22.5 * static_cast<double>(j) + 11.25) / deg;
        const QPointF label = at(kBinLabelRadius * std::cos(mid), kBinLabelRadius * std::sin(mid));
        p.setPen(kDividerColour);
        p.drawText(QRectF(label.x() - 12, label.y() - 8, 24, 16), Qt::AlignCenter,
                   QString::number(j + 1));
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 1.2));
    for (const double r : kGuideRadii)
        p.drawEllipse(centre, r * scale, r * scale);
    p.setPen(QPen(Qt::black, 1.5));
    p.drawEllipse(centre, scale, scale);

    p.restore();
}

void Tm30Graphic::paint(QPainter& p, const QRectF& area) const {
    const double side = std::min(area.width(), area.height());
    // The largest square that fits, centred, so a wide or tall area does not stretch the circles.
    const QRectF square(area.center().x() - side / 2, area.center().y() - side / 2, side, side);
    const double scale = side / (2 * kExtent);
    const QPointF centre = square.center();
    const auto at = [&](double x, double y) {
        return QPointF(centre.x() + x * scale, centre.y() - y * scale);
    };
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // On screen the unchanging background is copied from a picture made
    // once per size (its 16 translucent wedges cost several milliseconds);
    // a PDF gets it drawn, as vectors.
    const int device = p.device()->devType();
    const bool raster =
        device == QInternal::Widget || device == QInternal::Image || device == QInternal::Pixmap;
    if (!raster) {
        paint_background(p, square);
    } else {
        // Size is the only key of the stored picture. That holds because the background does not
        // depend on the graphic, Rf or Rg; a new input to paint_background would have to be
        // compared here as well.
        if (background_.size() != square.size().toSize()) {
            background_ = QImage(square.size().toSize(), QImage::Format_ARGB32_Premultiplied);
            QPainter cache(&background_);
            cache.setRenderHint(QPainter::Antialiasing);
            // The stored picture has its own origin, so the square is drawn at 0, 0 and moved into
            // place by drawImage.
            paint_background(cache, QRectF(QPointF(0, 0), square.size()));
        }
        p.drawImage(square.topLeft(), background_);
    }
    p.setClipRect(square);
    QFont font = p.font();
    font.setBold(true);
    if (graphic_) {
        // An arrow per bin from the reference to the test, in the bin's colour.
        for (std::size_t j = 0; j < kHueBins; ++j) {
            const auto& r = graphic_->reference[j];
            const auto& t = graphic_->test[j];
            const double dx = t.x - r.x;
            const double dy = t.y - r.y;
            const double length = std::hypot(dx, dy);
            // A NaN or infinite coordinate drops the arrow of this bin alone; the other bins are
            // still drawn.
            if (!std::isfinite(length))
                continue;
            p.setPen(QPen(bin_colour(j), 2));
            p.drawLine(at(r.x, r.y), at(t.x, t.y));
            // The head is 0.05 long, so a shorter arrow would be hidden beneath it and stays a
            // plain line. This also keeps a zero length out of the division.
            if (length > kArrowHead) {
                const double ux = dx / length;
                const double uy = dy / length;
                // The tip is the test point, and the other corners lie 0.05 back and 0.025 to
                // either side. For an arrow pointing right they are at (−0.05, −0.025) and (−0.05,
                // +0.025) from the tip.
                const QPolygonF head{
                    at(t.x, t.y),
                    at(t.x - kArrowHead * (ux - 0.5 * uy), t.y - kArrowHead * (uy + 0.5 * ux)),
                    at(t.x - kArrowHead * (ux + 0.5 * uy), t.y - kArrowHead * (uy - 0.5 * ux))};
                p.setBrush(bin_colour(j));
                p.drawPolygon(head);
                p.setBrush(Qt::NoBrush);
            }
        }
        // Bins without finite coordinates are skipped, and the outline joins their neighbours
        // directly.
        QPolygonF test;
        for (const auto& t : graphic_->test)
            if (std::isfinite(t.x) && std::isfinite(t.y))
                test << at(t.x, t.y);
        p.setPen(QPen(kTestColour, 2.5));
        // drawPolygon joins the last point to the first. It would also fill the shape, so the
        // brush has to be off by now.
        p.drawPolygon(test);
    }

    // Rf and Rg in the top corners, large.
    font.setPointSize(kCornerPoints);
    p.setFont(font);
    p.setPen(Qt::black);
    const QRectF corner = square.adjusted(8, 4, -8, -4);
    // Rounds to a whole number; a missing value shows as a dash, so it is not mistaken for 0.
    const auto figure = [](const char* name, std::optional<double> v) {
        return QString::fromUtf8(name) + QStringLiteral(" ") +
               (v ? QString::number(*v, 'f', 0) : QStringLiteral("—"));
    };
    p.drawText(corner, Qt::AlignLeft | Qt::AlignTop, figure("Rf", rf_));
    p.drawText(corner, Qt::AlignRight | Qt::AlignTop, figure("Rg", rg_));
    p.restore();
}

}  // namespace tavrelo
