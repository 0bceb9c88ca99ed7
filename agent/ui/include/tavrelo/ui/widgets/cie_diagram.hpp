#pragma once
// The chromaticity diagram of the analysis window: CIE 1931 x, y or CIE 1976
// u′, v′, with the spectral locus filled with approximate display colours,
// the Planckian locus and its isotemperature lines, and marked points.
#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <vector>

#include "tavrelo/ui/widgets/colour_geometry.hpp"

class QPainter;

namespace tavrelo {

class CieDiagram : public QWidget {
    Q_OBJECT
  public:
    struct Mark {
        colour_views::Point xy;  // CIE 1931, whatever the diagram shows
        QColor colour;
        QString label;
    };

    explicit CieDiagram(QWidget* parent = nullptr);

    void set_diagram(colour_views::Diagram diagram);
    colour_views::Diagram diagram() const { return diagram_; }
    void set_marks(std::vector<Mark> marks);
    const std::vector<Mark>& marks() const { return marks_; }

    // The diagram drawn into `area` of any paint device (the window, a PDF).
    void paint(QPainter& p, const QRectF& area);

    QSize sizeHint() const override { return {420, 420}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    struct Frame;
    Frame frame_for(const QRectF& area) const;
    const QImage& filled_locus(const Frame& frame);

    colour_views::Diagram diagram_ = colour_views::Diagram::Xy1931;
    std::vector<Mark> marks_;
    // The locus's colours cost a few milliseconds to fill: made once per
    // size and diagram, then only copied.
    QImage fill_;
    QSize fill_size_;
    colour_views::Diagram fill_diagram_ = colour_views::Diagram::Xy1931;
    std::vector<colour_views::Point> locus_;
    std::vector<colour_views::Point> planck_;
    std::vector<colour_views::Isotemperature> isotherms_;
};

}  // namespace tavrelo
