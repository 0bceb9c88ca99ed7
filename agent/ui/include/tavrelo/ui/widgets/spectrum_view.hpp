#pragma once
// The spectrum chart: one measurement as a curve filled underneath, or up
// to nine measurements drawn together, each in its own colour, with a
// legend; over a wavelength grid, with the peak (one curve) and arrows for
// data beyond the window. No zoom, no value axis, no interaction.
#include <QColor>
#include <QImage>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "tavrelo/ui/widgets/spectrum_geometry.hpp"

class QFontMetricsF;
class QPainter;

namespace tavrelo {

inline const QColor ACCENT{0x5b, 0x4f, 0xd1};

// One measurement on the chart and its line in the legend.
struct ChartCurve {
    std::vector<double> nm;
    std::vector<double> vals;
    QColor colour = ACCENT;
    QString label;
};

class SpectrumView : public QWidget {
    Q_OBJECT
  public:
    explicit SpectrumView(QWidget* parent = nullptr);

    void set_range_mode(const std::string& mode);
    // One measurement, filled, with its peak: the chart as after a measurement.
    void set_spectrum(std::vector<double> nm, std::vector<double> vals);
    // Several measurements, in the order given. With `normalise` each is
    // scaled to its own peak, else all share the highest value.
    void set_curves(std::vector<ChartCurve> curves, bool normalise);

    // The chart drawn on an image of `size` pixels, as it looks on screen.
    QImage to_image(QSize size) const;
    // The chart drawn from the painter's origin over `size` on any paint
    // device (a PDF page).
    void paint(QPainter& p, QSizeF size) const { _paint(p, size.width(), size.height()); }

    // Every point of the single curve drawn, as the chart did before it left
    // out the points the picture does not need: for the benchmark's and the
    // tests' comparison.
    void set_every_point(bool every) {
        _every_point = every;
        update();
    }

    const chart::View& view() const { return view_; }
    std::optional<double> peak() const { return _peak; }
    const std::string& range_mode() const { return _range_mode; }
    int curve_count() const { return static_cast<int>(_curves.size()); }
    bool normalised() const { return _normalise; }
    const std::vector<ChartCurve>& curves() const { return _curves; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void _recalc_window();
    void _paint(QPainter& p, double w, double h) const;
    struct LegendEntry {
        QPointF at;  // top left of its swatch
        const ChartCurve* curve;
    };
    std::vector<LegendEntry> _legend_layout(const QFontMetricsF& metrics, double w) const;

    std::vector<ChartCurve> _curves;
    bool _normalise = false;
    bool _every_point = false;
    std::optional<double> _peak;
    double _lo = chart::kDefaultWindow.lo;
    double _hi = chart::kDefaultWindow.hi;
    chart::View view_;
    std::string _range_mode = "auto";
};

}  // namespace tavrelo
