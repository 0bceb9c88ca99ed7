#pragma once
// One plot of a measurement series (series::Plot), drawn as the report
// draws it: axes with round ticks, the measured points joined, a reference
// line dashed, a stability run's tolerance band and the moment it became
// stable.
#include <QWidget>

#include "series/plots.hpp"

namespace tavrelo {

class PlotView : public QWidget {
    Q_OBJECT
  public:
    explicit PlotView(QWidget* parent = nullptr);
    void set_plot(series::Plot plot);
    const series::Plot& plot() const { return plot_; }
    QSize sizeHint() const override { return {320, 220}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    series::Plot plot_;
};

}  // namespace tavrelo
