/*
 * Draws a CIE chromaticity diagram in 1931 x, y or 1976 u′, v′, with a coloured spectral locus,
 * the Planckian curve, isotemperature lines and the measured marks. set_diagram recomputes the
 * curves in the chosen coordinates and stores them, while the marks stay in x, y and are converted
 * at each paint. paint first works out a Frame for its area, and that frame maps diagram units to
 * pixels for all that follows. The coloured fill is worked out pixel by pixel, so filled_locus
 * keeps its last image and reuses it while the pixel size and the diagram stay the same.
 */
#include "tavrelo/ui/widgets/cie_diagram.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace tavrelo {
namespace {

using colour_views::Diagram;
using colour_views::Point;

// Pixels kept free around the plot for the tick labels. paint places label boxes from 30 px left
// of the plot and down to 17 px below it, so these margins must stay larger than that.
constexpr double kAxisRoomLeft = 34.0;
constexpr double kAxisRoomBottom = 22.0;
constexpr double kRoomTopRight = 8.0;
constexpr double kGridStep = 0.1;
constexpr int kFontPoints = 8;
constexpr double kMarkRadius = 4.5;
// Below 255, so the grid, which is painted first, still shows through the fill.
constexpr int kFillAlpha = 210;
const QColor kPlanckColour{0x20, 0x20, 0x20};

struct Range {
    double x_max;
    double y_max;
    const char* x_name;
    const char* y_name;
};

Range range_of(Diagram diagram) {
    // Upper ends of the two axes; both start at 0. The primes are not ASCII, which is why paint
    // reads the names as UTF-8.
    return diagram == Diagram::Xy1931 ? Range{0.8, 0.9, "x", "y"} : Range{0.65, 0.6, "u′", "v′"};
}

// A diagram point back to 1931 x, y (for the fill's colours).
Point xy_of(Point p, Diagram diagram) {
    if (diagram == Diagram::Xy1931)
        return p;
    // Inverse of uv1976_of. For u′ = 0.2105, v′ = 0.4737, d is 5.684 and both x and y come back as
    // 0.333.
    const double d = 6.0 * p.x - 16.0 * p.y + 12.0;
    return {9.0 * p.x / d, 4.0 * p.y / d};
}

}  // namespace

// Where the diagram's units land in an area: one scale for both axes, so
// that distances mean the same in every direction.
struct CieDiagram::Frame {
    QRectF plot;
    double scale = 1.0;
    Range range{};
    QPointF to_pixels(Point p) const {
        // Pixel rows grow downwards and diagram values upwards, hence the subtraction from the
        // bottom edge.
        return {plot.left() + p.x * scale, plot.bottom() - p.y * scale};
    }
};

CieDiagram::CieDiagram(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("cie_diagram"));
    setMinimumSize(240, 240);
    set_diagram(Diagram::Xy1931);
}

void CieDiagram::set_diagram(Diagram diagram) {
    diagram_ = diagram;
    // The stored curves are already in the diagram's coordinates, so they must be rebuilt together
    // with diagram_; paint does not convert them again.
    locus_ = colour_views::spectral_locus(diagram);
    planck_ = colour_views::planckian_locus(diagram);
    isotherms_.clear();
    for (const double kelvin : colour_views::kIsotemperatureKelvin)
        isotherms_.push_back(colour_views::isotemperature_line(kelvin, diagram));
    update();
}

void CieDiagram::set_marks(std::vector<Mark> marks) {
    marks_ = std::move(marks);
    update();
}

CieDiagram::Frame CieDiagram::frame_for(const QRectF& area) const {
    Frame f;
    f.range = range_of(diagram_);
    const double width = area.width() - kAxisRoomLeft - kRoomTopRight;
    const double height = area.height() - kAxisRoomBottom - kRoomTopRight;
    // The tighter axis decides the scale. A 240 by 240 area leaves 198 by 210 px, so x, y gets
    // min(247.5, 233.3) = 233.3 px per unit and a plot of about 187 by 210. The floor of 1 keeps
    // the scale positive when the area is smaller than the margins, because filled_locus divides
    // by it.
    f.scale = std::max(1.0, std::min(width / f.range.x_max, height / f.range.y_max));
    // Centred across the area: a wide window keeps the diagram in the middle.
    const double spare = std::max(0.0, width - f.range.x_max * f.scale);
    f.plot = QRectF(area.left() + kAxisRoomLeft + spare / 2, area.top() + kRoomTopRight,
                    f.range.x_max * f.scale, f.range.y_max * f.scale);
    return f;
}

const QImage& CieDiagram::filled_locus(const Frame& frame) {
    const QSize size = frame.plot.size().toSize();
    // The plot's position is not part of the key, because the image is drawn relative to the
    // plot's top left corner. The returned reference is to the member, so the next rebuild
    // replaces what it shows.
    if (fill_size_ == size && fill_diagram_ == diagram_ && !fill_.isNull())
        return fill_;
    // The locus as a mask first; then each pixel inside takes the colour of
    // its chromaticity.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the loop below reads alpha from each one.
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixels are rewritten and the image is moved.
        QPainter mask(&image);
        mask.setRenderHint(QPainter::Antialiasing);
        QPolygonF polygon;
        for (const Point& p : locus_)
            polygon << QPointF(p.x * frame.scale, size.height() - p.y * frame.scale);
        mask.setPen(Qt::NoPen);
        mask.setBrush(Qt::white);
        mask.drawPolygon(polygon);
    }
    for (int row = 0; row < image.height(); ++row) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
        for (int col = 0; col < image.width(); ++col) {
            // Antialiasing leaves partial alpha along the edge. It is scaled rather than replaced,
            // which keeps the edge smooth: a coverage of 128 becomes 128 * 210 / 255 = 105.
            const int coverage = qAlpha(line[col]);
            if (coverage == 0)
                continue;
            // The half pixel samples the pixel's centre. Row 0 is the top of the image and so has
            // the largest vertical value.
            const Point at{(col + 0.5) / frame.scale, (size.height() - row - 0.5) / frame.scale};
            const std::uint32_t rgb = colour_views::display_colour(xy_of(at, diagram_));
            const int alpha = coverage * kFillAlpha / 255;
            // The image format stores premultiplied colour, so the channels must be multiplied by
            // alpha before they are written.
            line[col] =
                qPremultiply(qRgba(static_cast<int>(rgb >> 16), static_cast<int>((rgb >> 8) & 0xff),
                                   static_cast<int>(rgb & 0xff), alpha));
        }
    }
    fill_ = std::move(image);
    fill_size_ = size;
    fill_diagram_ = diagram_;
    return fill_;
}

void CieDiagram::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(rect()));
}

void CieDiagram::paint(QPainter& p, const QRectF& area) {
    const Frame f = frame_for(area);
    // Paired with the restore at the end, so the caller's painter gets back its font, pen, brush
    // and hints.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = p.font();
    font.setPointSize(kFontPoints);
    p.setFont(font);
    const QColor grid = palette().mid().color();
    const QColor text = palette().text().color();

    // Grid and axes, every 0.1.
    p.setPen(QPen(grid, 0.5));
    // Adding 0.1 repeatedly gathers rounding error; the small tolerance keeps the line at the end
    // of the axis from being lost to it. On u′, which ends at 0.65, the last line is at 0.6.
    for (double v = 0.0; v <= f.range.x_max + 1e-9; v += kGridStep) {
        const QPointF top = f.to_pixels({v, f.range.y_max});
        const QPointF bottom = f.to_pixels({v, 0.0});
        p.drawLine(top, bottom);
        // The label needs the text colour, so the pen is swapped here and set back to the grid pen
        // before the next line is drawn.
        p.setPen(text);
        p.drawText(QRectF(bottom.x() - 15, bottom.y() + 3, 30, 14), Qt::AlignCenter,
                   QString::number(v, 'f', 1));
        p.setPen(QPen(grid, 0.5));
    }
    for (double v = 0.0; v <= f.range.y_max + 1e-9; v += kGridStep) {
        const QPointF left = f.to_pixels({0.0, v});
        p.drawLine(left, f.to_pixels({f.range.x_max, v}));
        p.setPen(text);
        p.drawText(QRectF(left.x() - 30, left.y() - 7, 26, 14), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(v, 'f', 1));
        p.setPen(QPen(grid, 0.5));
    }
    p.setPen(text);
    p.drawText(QRectF(f.plot.right() - 30, f.plot.bottom() - 18, 26, 14), Qt::AlignRight,
               QString::fromUtf8(f.range.x_name));
    p.drawText(QRectF(f.plot.left() + 4, f.plot.top(), 26, 14), Qt::AlignLeft,
               QString::fromUtf8(f.range.y_name));

    // The locus, filled and outlined, closed by the purple line.
    p.drawImage(f.plot.topLeft(), filled_locus(f));
    QPolygonF outline;
    for (const Point& pt : locus_)
        outline << f.to_pixels(pt);
    p.setPen(QPen(text, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(outline);

    // The Planckian locus and its isotemperature lines with their kelvin.
    QPolygonF planck;
    for (const Point& pt : planck_)
        planck << f.to_pixels(pt);
    p.setPen(QPen(kPlanckColour, 1.2));
    p.drawPolyline(planck);
    // Labels at alternate ends: 2,700 K and 3,000 K lie close together.
    for (std::size_t i = 0; i < isotherms_.size(); ++i) {
        const auto& line = isotherms_[i];
        const QPointF low = f.to_pixels(line.low);
        const QPointF high = f.to_pixels(line.high);
        p.setPen(QPen(kPlanckColour, 0.8));
        p.drawLine(low, high);
        const QPointF end = i % 2 == 0 ? low : high;
        // Text boxes are 12 px high: 1 px below the low end, or 13 px up from the high end, which
        // leaves a 1 px gap there too.
        const double dy = i % 2 == 0 ? 1.0 : -13.0;
        p.drawText(QRectF(end.x() - 20, end.y() + dy, 40, 12), Qt::AlignCenter,
                   QString::number(line.kelvin, 'f', 0));
    }

    // The measurements: the analysed one last, on top.
    for (auto it = marks_.rbegin(); it != marks_.rend(); ++it) {
        // Marks are kept in x, y and converted here, so changing the diagram needs no new marks.
        // Walking backwards draws the first mark last.
        const QPointF at = f.to_pixels(colour_views::on_diagram(it->xy, diagram_));
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(it->colour);
        p.drawEllipse(at, kMarkRadius, kMarkRadius);
    }
    p.restore();
}

}  // namespace tavrelo
