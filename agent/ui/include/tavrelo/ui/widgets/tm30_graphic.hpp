#pragma once
// The ANSI/IES TM-30 colour vector graphic: the 16 hue bins in their
// colours, the reference on the unit circle, the test source's polygon and
// an arrow per bin from reference to test, Rf and Rg in the corners.
#include <QImage>
#include <QWidget>

#include <optional>

#include "tavrelo/ui/widgets/colour_geometry.hpp"

class QPainter;

namespace tavrelo {

class Tm30Graphic : public QWidget {
    Q_OBJECT
  public:
    explicit Tm30Graphic(QWidget* parent = nullptr);

    void set_graphic(const colour_views::VectorGraphic& graphic, std::optional<double> rf,
                     std::optional<double> rg);
    bool has_graphic() const { return graphic_.has_value(); }

    // The graphic drawn into the largest square of `area` on any paint device.
    void paint(QPainter& p, const QRectF& area) const;

    QSize sizeHint() const override { return {420, 420}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void paint_background(QPainter& p, const QRectF& square) const;

    std::optional<colour_views::VectorGraphic> graphic_;
    mutable QImage background_;
    std::optional<double> rf_;
    std::optional<double> rg_;
};

}  // namespace tavrelo
