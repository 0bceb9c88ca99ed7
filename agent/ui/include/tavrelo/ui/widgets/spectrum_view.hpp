#pragma once
// The chart of the last measured spectrum: one curve, filled underneath,
// over a wavelength grid, with the peak and arrows for data beyond the
// window. No zoom, no value axis, no interaction.
#include <QColor>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "tavrelo/ui/widgets/spectrum_geometry.hpp"

namespace tavrelo {

inline const QColor ACCENT{0x5b, 0x4f, 0xd1};

class SpectrumView : public QWidget {
    Q_OBJECT
  public:
    explicit SpectrumView(QWidget* parent = nullptr);

    void set_range_mode(const std::string& mode);
    void set_spectrum(std::vector<double> nm, std::vector<double> vals);

    const chart::View& view() const { return view_; }
    std::optional<double> peak() const { return _peak; }
    const std::string& range_mode() const { return _range_mode; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void _recalc_window();

    std::vector<double> _nm;
    std::vector<double> _vals;
    std::optional<double> _peak;
    double _lo = chart::kDefaultWindow.lo;
    double _hi = chart::kDefaultWindow.hi;
    chart::View view_;
    std::string _range_mode = "auto";
};

}  // namespace tavrelo
