#pragma once
// The Art-Net tester's channel table: one row per mapped channel with its
// universe, name, address, level slider and percent, drawn as one model
// and view. A view paints only the rows in sight: the table of widgets it
// replaces (four widgets and a label per channel) took 75-175 ms of the UI
// thread to paint under sliders moving 20 times a second with 512 channels.
//
// The operator moves a level with the pointer (press or drag on the slider)
// or the keyboard (Left/Right, -/+, PageUp/PageDown, Home/End on the level
// cell) and edits an address in a spin box (double click, F2 or typing).
// Each cell has a name for tests and screen readers: "channel_{row}_name",
// "_address", "_slider" and "_percent" (ChannelTable::ObjectNameRole), and
// "канал {n}: имя / адрес / уровень / процент" on the accessibility bus,
// with what it shows as the description.
#include <QTableView>

#include <vector>

#include "tavrelo/config/config.hpp"

namespace tavrelo {

class ChannelModel;

class ChannelTable : public QTableView {
    Q_OBJECT
  public:
    enum Column { Universe, Name, Address, Level, Percent, ColumnCount };
    static constexpr int ObjectNameRole = Qt::UserRole + 1;
    static constexpr int kMaxPosition = 255;

    explicit ChannelTable(QWidget* parent = nullptr);

    // The rows become the mapping's entries at these levels.
    void set_rows(const config::Json& mapping, const std::vector<double>& levels);
    // The rows' levels as the stream has them; only what changed repaints,
    // and nothing is reported back as an operator's move.
    void show_levels(const std::vector<double>& levels);

    int rows() const;
    // A cell by its name ("channel_3_slider"); invalid when there is none.
    QModelIndex find(const QString& name) const;
    QString text(int row, Column column) const;
    int position(int row) const;
    int address(int row) const;
    // The operator's move of a level, as the pointer or a key makes it.
    void move_level(int row, int position);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  signals:
    // The operator moved row's slider / edited its address.
    void levelMoved(int row, int position);
    void addressEdited(int row, int address);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void _fit_columns();

    ChannelModel* model_;
};

}  // namespace tavrelo
