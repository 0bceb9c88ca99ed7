#pragma once
// "Поиск светильников": 512 sliders over a whole universe, for finding
// which channel a fixture listens on. Only a test: nothing of it is saved,
// and it leaves the channel mapping alone. The page sends its frame when
// it changed (take_changes) and lays it under the stream's levels.
//
// Showing the page shows each of its widgets at once, and 512 sliders held
// the window for a long while per screen switch: while the page is away all
// but the top sliders are hidden, and they come back a few hundred per turn
// of the event loop.
#include <QGroupBox>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tavrelo/artnet_out/stream.hpp"

class QSlider;
class QSpinBox;
class QTimer;

namespace tavrelo {

class FixtureFinder : public QGroupBox {
    Q_OBJECT
  public:
    static constexpr int kCells = 512;

    explicit FixtureFinder(std::int64_t universe, QWidget* parent = nullptr);

    const Stream::FinderFrame& frame() const { return frame_; }
    int universe() const;
    bool lit() const;
    // Every cell to `value`, as the three buttons do.
    void fill(int value);
    // Goes dark with a stream that went dark (a blackout): nothing more to
    // send for it.
    void go_dark();
    // Whether the frame changed since the last call.
    bool take_changes();
    // Whether hidden sliders are still coming back.
    bool revealing() const;

  signals:
    void universeChanged(int universe);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void _defer();
    void _reveal_some();

    Stream::FinderFrame frame_{};
    bool dirty_ = false;
    QSpinBox* universe_ = nullptr;
    std::vector<QSlider*> sliders_;
    std::size_t revealed_ = ~std::size_t{0};
    QTimer* reveal_timer_ = nullptr;
};

}  // namespace tavrelo
