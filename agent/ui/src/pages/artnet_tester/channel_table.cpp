/*
 * Shows the channel mapping as a table with a drawn slider in each row, built to stay quick at 512
 * rows: the values live in one model and no row has widgets of its own. Pointer, keys, editors and
 * move_level all change a value through the model's setData, which clamps it and then emits the
 * table's addressEdited or levelMoved. Values from the program come in through set_rows and
 * show_levels, which emit neither, so showing a level can't come back as a user's edit. Rows that
 * can't be sent keep an editable name, but their address and slider are disabled.
 */
#include "channel_table.hpp"

#include <QAbstractTableModel>
#include <QApplication>
#include <QColor>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QStyledItemDelegate>

#include <algorithm>
#include <optional>

#include "mapping.hpp"
#include "tavrelo/artnet_out/lighting_command.hpp"
#include "tavrelo/ui/pages/row.hpp"

namespace tavrelo {
namespace {

constexpr int kFirstAddress = static_cast<int>(artnet_out::kFirstAddress);
constexpr int kLastAddress = static_cast<int>(artnet_out::kLastAddress);
constexpr int kPageStep = 10;  // as a QSlider's
// The rows in sight at most; a longer mapping scrolls inside the table.
constexpr int kRowsInSight = 16;
constexpr int kRowsAlwaysSeen = 4;
constexpr int kNameWidth = 170;
constexpr int kAddressWidth = 72;
constexpr int kPercentWidth = 48;
constexpr int kCellPadding = 16;
const QColor kNotSentColour(0xc0, 0x39, 0x2b);

QString percent_text(double level) {
    return QStringLiteral("%1%").arg(static_cast<qlonglong>(artnet_out::percent_of(level)));
}

}  // namespace

// The rows as values; the view asks for what it paints.
class ChannelModel : public QAbstractTableModel {
  public:
    // Holds what the cells show, already formatted. position and percent are stored separately
    // because each is rounded from the level in its own way.
    struct Row {
        QString universe;
        QString name;
        int address = kFirstAddress;
        int position = 0;
        QString percent;
        bool sendable = true;
    };

    // The table is both the QObject parent, which deletes the model, and the target of the signals
    // that setData emits.
    explicit ChannelModel(ChannelTable* table) : QAbstractTableModel(table), table_(table) {}

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : ChannelTable::ColumnCount;
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid())
            return Qt::NoItemFlags;
        const Row& row = rows_[static_cast<std::size_t>(index.row())];
        Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
        switch (index.column()) {
        case ChannelTable::Name:
            return flags | Qt::ItemIsEditable;
        case ChannelTable::Address:
            // Leaving out ItemIsEnabled is what locks a cell: the delegate, mousePressEvent and
            // keyPressEvent test that flag for the slider.
            return row.sendable ? flags | Qt::ItemIsEditable : Qt::ItemIsSelectable;
        case ChannelTable::Level:
            // Never editable, as no editor opens on a slider. The delegate and the keys call
            // setData directly, which doesn't need the flag.
            return row.sendable ? flags : Qt::ItemIsSelectable;
        default:
            return flags;
        }
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid())
            return {};
        const Row& row = rows_[static_cast<std::size_t>(index.row())];
        const int column = index.column();
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return value(row, column, role);
        case Qt::ForegroundRole:
            if (column == ChannelTable::Universe && !row.sendable)
                return kNotSentColour;
            return {};
        case Qt::TextAlignmentRole:
            if (column == ChannelTable::Address || column == ChannelTable::Percent)
                return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
            return {};
        case ChannelTable::ObjectNameRole:
            return object_name(index.row(), column);
        case Qt::AccessibleTextRole:
            // Rows are counted from 1 for the reader: row 0 is announced as "канал 1".
            return QStringLiteral("канал %1: %2").arg(index.row() + 1).arg(part(column));
        case Qt::AccessibleDescriptionRole:
            // The slider cell has no display text, so its percentage is read out instead.
            return column == ChannelTable::Level ? row.percent
                                                 : value(row, column, Qt::DisplayRole).toString();
        default:
            return {};
        }
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (!index.isValid() || role != Qt::EditRole)
            return false;
        Row& row = rows_[static_cast<std::size_t>(index.row())];
        switch (index.column()) {
        case ChannelTable::Name:
            // A new name is kept in the row and announced by dataChanged alone; the table has no
            // signal of its own for it here.
            row.name = value.toString();
            emit dataChanged(index, index);
            return true;
        case ChannelTable::Address: {
            // Clamped before the comparison, so 600 typed over 512 counts as no change. Text that
            // isn't a number reads as 0 and becomes 1.
            const int address = std::clamp(value.toInt(), kFirstAddress, kLastAddress);
            if (!row.sendable || address == row.address)
                return false;
            // The row is updated before the signals go out, so a slot that asks the table for
            // address(row) gets the new value.
            row.address = address;
            emit dataChanged(index, index);
            emit table_->addressEdited(index.row(), address);
            return true;
        }
        case ChannelTable::Level: {
            const int position = std::clamp(value.toInt(), 0, ChannelTable::kMaxPosition);
            // An unchanged position emits nothing, so a drag that stays within one step doesn't
            // repeat levelMoved.
            if (!row.sendable || position == row.position)
                return false;
            row.position = position;
            // The text follows the slider's step here, while show_levels takes it from the exact
            // level; a level shown afterwards may thus change the percentage and leave the slider
            // where it is.
            row.percent =
                percent_text(static_cast<double>(position) / ChannelTable::kMaxPosition);
            // The range runs from the slider to the percentage, so that both are repainted.
            emit dataChanged(index, index.siblingAtColumn(ChannelTable::Percent));
            emit table_->levelMoved(index.row(), position);
            return true;
        }
        default:
            return false;
        }
    }

    void set_rows(std::vector<Row> rows) {
        // A reset makes the view drop its current cell, selection and any open editor. That suits
        // a new mapping; for mere level changes show_levels avoids it.
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }

    // Same rows, other levels: one change signal over the rows that moved.
    void show_levels(const std::vector<double>& levels) {
        int first = -1;
        int last = -1;
        // Rows beyond the end of levels keep what they show, unlike in set_rows, where a missing
        // level counts as 0.
        for (std::size_t i = 0; i < rows_.size() && i < levels.size(); ++i) {
            const int position = artnet_out::slider_position(levels[i]);
            QString percent = percent_text(levels[i]);
            Row& row = rows_[i];
            // Both are compared, since two levels can round to the same value in one and differ in
            // the other.
            if (row.position == position && row.percent == percent)
                continue;
            row.position = position;
            row.percent = std::move(percent);
            if (first < 0)
                first = static_cast<int>(i);
            last = static_cast<int>(i);
        }
        // One signal covers the span from the first changed row to the last. If rows 2 and 7
        // moved, it names rows 2 to 7, and the unchanged rows between them are at worst repainted.
        if (first >= 0)
            emit dataChanged(index(first, ChannelTable::Level), index(last, ChannelTable::Percent));
    }

    const std::vector<Row>& rows() const { return rows_; }

    static QString object_name(int row, int column) {
        // Indexed by column, so the order must match the columns of ChannelTable, and column must
        // be 0 to 4. ChannelTable::find compares whole names made here.
        static const char* const kinds[] = {"universe", "name", "address", "slider", "percent"};
        return QStringLiteral("channel_%1_%2").arg(row).arg(QLatin1String(kinds[column]));
    }

  private:
    static QString part(int column) {
        switch (column) {
        case ChannelTable::Universe:
            return QStringLiteral("universe");
        case ChannelTable::Name:
            return QStringLiteral("имя");
        case ChannelTable::Address:
            return QStringLiteral("адрес");
        case ChannelTable::Level:
            return QStringLiteral("уровень");
        default:
            return QStringLiteral("процент");
        }
    }

    static QVariant value(const Row& row, int column, int role) {
        switch (column) {
        case ChannelTable::Universe:
            return row.universe;
        case ChannelTable::Name:
            return row.name;
        case ChannelTable::Address:
            return row.address;
        case ChannelTable::Level:
            // The slider is drawn; its position is for editing and tests.
            return role == Qt::EditRole ? QVariant(row.position) : QVariant();
        default:
            return row.percent;
        }
    }

    ChannelTable* table_;
    std::vector<Row> rows_;
};

namespace {

// The slider of the Level column, drawn by the style as a QSlider is, and
// moved by the pointer; the address's spin box within 1..512.
class ChannelDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        if (index.column() != ChannelTable::Level) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // The style draws the cell's background first, with its selection, and the slider goes on
        // top of it.
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &item, painter, widget);
        // Drawn at the origin, as a slider widget paints itself: Fusion
        // takes the handle's x for the width of the groove's filled part,
        // and a cell away from the view's left edge came out filled far
        // beyond its handle.
        QStyleOptionSlider slider = slider_option(option, index);
        slider.rect.moveTo(0, 0);
        painter->save();
        // Moves the origin to the cell's corner, which puts the slider, drawn at 0, 0, back in its
        // place.
        painter->translate(option.rect.topLeft());
        style->drawComplexControl(QStyle::CC_Slider, &slider, painter, widget);
        painter->restore();
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        if (index.column() == ChannelTable::Address) {
            auto* box = new QSpinBox(parent);
            // The range keeps the typing within bounds; setData clamps again for callers that
            // don't come through this editor.
            box->setRange(kFirstAddress, kLastAddress);
            box->setFrame(false);
            return box;
        }
        if (index.column() == ChannelTable::Level)
            return nullptr;
        return QStyledItemDelegate::createEditor(parent, option, index);
    }

    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        if (index.column() != ChannelTable::Level || !(index.flags() & Qt::ItemIsEnabled))
            return QStyledItemDelegate::editorEvent(event, model, option, index);
        // A double click counts as a press, or the second of two quick clicks on the groove would
        // be lost.
        const bool press = event->type() == QEvent::MouseButtonPress ||
                           event->type() == QEvent::MouseButtonDblClick;
        const bool drag = event->type() == QEvent::MouseMove;
        if (!press && !drag)
            return false;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // buttons() gives the buttons held down. button() is no use here, because it is empty for
        // a move, and a drag would never pass.
        if (!(mouse->buttons() & Qt::LeftButton))
            return false;
        // Goes through setData like the keys do, so clamping, the locked-row check and levelMoved
        // are the same for both.
        model->setData(index, position_at(option, index, mouse->position().toPoint()),
                       Qt::EditRole);
        return true;
    }

  private:
    static QStyleOptionSlider slider_option(const QStyleOptionViewItem& option,
                                            const QModelIndex& index) {
        QStyleOptionSlider slider;
        // Assigns just the part common to all style options, such as state, rectangle and palette;
        // the slider's own fields are filled in below.
        slider.QStyleOption::operator=(option);
        slider.orientation = Qt::Horizontal;
        slider.minimum = 0;
        slider.maximum = ChannelTable::kMaxPosition;
        // The model returns the position under EditRole; under DisplayRole this column is empty.
        slider.sliderPosition = index.data(Qt::EditRole).toInt();
        slider.sliderValue = slider.sliderPosition;
        slider.singleStep = 1;
        slider.pageStep = kPageStep;
        slider.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
        slider.upsideDown = false;
        if (!(index.flags() & Qt::ItemIsEnabled))
            slider.state &= ~QStyle::State_Enabled;
        // The selection already shows in the cell's background, so the slider itself is drawn as
        // unselected.
        slider.state &= ~QStyle::State_Selected;
        return slider;
    }

    static int position_at(const QStyleOptionViewItem& option, const QModelIndex& index,
                           QPoint point) {
        // The rectangle isn't moved to the origin here, unlike in paint: the pointer's position is
        // in the view's coordinates, and the groove must be in the same ones.
        const QStyleOptionSlider slider = slider_option(option, index);
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        const QRect groove =
            style->subControlRect(QStyle::CC_Slider, &slider, QStyle::SC_SliderGroove, widget);
        const QRect handle =
            style->subControlRect(QStyle::CC_Slider, &slider, QStyle::SC_SliderHandle, widget);
        // The handle's left edge can travel the groove's width less its own. At least 1 is kept
        // for a cell too narrow to leave any travel.
        const int span = std::max(1, groove.width() - handle.width());
        // Subtracting half the handle puts its middle under the pointer. With a groove at x 100,
        // 220 wide, and a handle of 20, the span is 200; a press at 210 gives 210 - 100 - 10 =
        // 100, the middle of the range.
        const int from = point.x() - groove.x() - handle.width() / 2;
        // Positions before the start give 0 and those past the span give kMaxPosition, so a drag
        // can overshoot the ends.
        return QStyle::sliderValueFromPosition(0, ChannelTable::kMaxPosition, from, span);
    }
};

}  // namespace

ChannelTable::ChannelTable(QWidget* parent) : QTableView(parent), model_(new ChannelModel(this)) {
    setObjectName(QStringLiteral("channels"));
    setAccessibleName(QStringLiteral("Каналы"));
    setModel(model_);
    // setItemDelegate doesn't take ownership; the parent given here is what deletes the delegate.
    setItemDelegate(new ChannelDelegate(this));
    horizontalHeader()->hide();
    verticalHeader()->hide();
    // Fixed heights: a view that measured its rows would read all 512 of
    // them at every change.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Comes after setModel, which gives the header its sections, and after the line for all
    // columns, which would otherwise overwrite it. The slider then takes the width the other
    // columns leave.
    horizontalHeader()->setSectionResizeMode(Level, QHeaderView::Stretch);
    setShowGrid(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // AnyKeyPressed lets typing start an edit of a name or address. On a slider, keyPressEvent
    // takes its own keys before the view sees them.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    _fit_columns();
}

void ChannelTable::set_rows(const config::Json& mapping, const std::vector<double>& levels) {
    std::vector<ChannelModel::Row> rows;
    // A mapping that isn't an array gives an empty table, not an error.
    if (mapping.is_array()) {
        rows.reserve(mapping.size());
        for (std::size_t i = 0; i < mapping.size(); ++i) {
            const config::Json& entry = mapping[i];
            const double level = i < levels.size() ? levels[i] : 0.0;
            ChannelModel::Row row;
            row.universe = qs(artnet_mapping::universe_text(entry));
            row.name = qs(artnet_mapping::entry_name(entry));
            // Clamped as a 64-bit number and narrowed afterwards, so a huge address can't wrap
            // round to a plausible one. An address of 0 is shown as 1 and 600 as 512, without an
            // addressEdited.
            row.address = static_cast<int>(std::clamp<std::int64_t>(
                artnet_mapping::entry_integer(entry, "address"), kFirstAddress, kLastAddress));
            row.position = artnet_out::slider_position(level);
            row.percent = percent_text(level);
            row.sendable = artnet_mapping::slot_of(entry).sendable();
            rows.push_back(std::move(row));
        }
    }
    model_->set_rows(std::move(rows));
    // The universe column's width depends on whether a row can't be sent, so it is worked out
    // after the model has the new rows.
    _fit_columns();
    // sizeHint and minimumSizeHint depend on the row count, and the layout asks for them again
    // only when told.
    updateGeometry();
}

void ChannelTable::show_levels(const std::vector<double>& levels) {
    model_->show_levels(levels);
}

int ChannelTable::rows() const {
    return model_->rowCount();
}

QModelIndex ChannelTable::find(const QString& name) const {
    // "channel_{row}_{kind}": the row and column are in the name.
    static const QString prefix = QStringLiteral("channel_");
    if (!name.startsWith(prefix))
        return {};
    // For "channel_3_slider" the prefix takes 8 characters, the next underscore is at 9, and the
    // one character between them gives row 3.
    const int separator = name.indexOf(QChar('_'), prefix.size());
    bool ok = false;
    const int row = name.mid(prefix.size(), separator - prefix.size()).toInt(&ok);
    // Without a second underscore the separator is -1 and mid has taken the rest of the name, so a
    // name like "channel_3" parses as a number and is refused here.
    if (!ok || separator < 0 || row < 0 || row >= rows())
        return {};
    for (int column = 0; column < ColumnCount; ++column) {
        // Comparing the whole name finds the column and also refuses unknown kinds and other
        // spellings of the row: "channel_03_slider" parses as row 3 but matches nothing.
        if (ChannelModel::object_name(row, column) == name)
            return model_->index(row, column);
    }
    return {};
}

QString ChannelTable::text(int row, Column column) const {
    // Empty for the slider column, and for a row outside the table, whose index is invalid.
    // position and address give 0 for such a row.
    return model_->index(row, column).data(Qt::DisplayRole).toString();
}

int ChannelTable::position(int row) const {
    return model_->index(row, Level).data(Qt::EditRole).toInt();
}

int ChannelTable::address(int row) const {
    return model_->index(row, Address).data(Qt::EditRole).toInt();
}

void ChannelTable::move_level(int row, int position) {
    // Acts as a user's move: it emits levelMoved if the position changes and does nothing on a row
    // that can't be sent.
    model_->setData(model_->index(row, Level), position, Qt::EditRole);
}

QSize ChannelTable::sizeHint() const {
    // Between 1 and 16 rows: an empty table still asks for the height of one row, and 40 rows ask
    // for 16.
    const int shown = std::clamp(rows(), 1, kRowsInSight);
    const int height = shown * verticalHeader()->defaultSectionSize() + 2 * frameWidth();
    return {QTableView::sizeHint().width(), height};
}

// A short mapping is seen whole, however little room the screen has (the
// four default channels had shrunk to two and a half rows behind a scroll
// bar); a long one keeps at least kRowsAlwaysSeen rows in sight.
QSize ChannelTable::minimumSizeHint() const {
    // Three rows ask for three, so they are never squeezed; 40 rows ask for four, and the rest is
    // reached by scrolling.
    const int shown = std::clamp(rows(), 1, kRowsAlwaysSeen);
    const int height = shown * verticalHeader()->defaultSectionSize() + 2 * frameWidth();
    return {QTableView::minimumSizeHint().width(), height};
}

// The delegate takes a press on a slider for itself, and then the view
// never makes that cell current: the keys after the click went to another
// cell. A slider the pointer moved is the one the keys move next.
void ChannelTable::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && index.column() == Level && (index.flags() & Qt::ItemIsEnabled))
        setCurrentIndex(index);
    QTableView::mousePressEvent(event);
}

void ChannelTable::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    if (current.isValid() && current.column() == Level && (current.flags() & Qt::ItemIsEnabled)) {
        // this-> is needed, since the new variable already hides the method of the same name.
        const int position = this->position(current.row());
        // Stays empty for a key the slider doesn't use. A plain number couldn't show that as
        // simply, because -1 is a possible result before clamping.
        std::optional<int> moved;
        switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Minus:
            moved = position - 1;
            break;
        case Qt::Key_Right:
        case Qt::Key_Plus:
            moved = position + 1;
            break;
        case Qt::Key_PageDown:
            moved = position - kPageStep;
            break;
        case Qt::Key_PageUp:
            moved = position + kPageStep;
            break;
        case Qt::Key_Home:
            moved = 0;
            break;
        case Qt::Key_End:
            moved = kMaxPosition;
            break;
        default:
            break;
        }
        if (moved) {
            // At 0 a further Left gives -1, which is clamped to 0 and changes nothing. The key is
            // still accepted, so it doesn't go on to the view and move the current cell.
            move_level(current.row(), std::clamp(*moved, 0, kMaxPosition));
            event->accept();
            return;
        }
    }
    // Up, Down and the other keys not listed above, and the keys on other cells, keep the view's
    // usual behaviour.
    QTableView::keyPressEvent(event);
}

void ChannelTable::_fit_columns() {
    const QFontMetrics metrics = fontMetrics();
    bool marked = false;
    for (const ChannelModel::Row& row : model_->rows())
        marked = marked || !row.sendable;
    // Measures a sample text with a five-digit universe instead of every row. The longer sample,
    // with the "не отправляется" mark, is used as soon as one row can't be sent.
    const QString widest =
        marked ? QStringLiteral("U32767. не отправляется") : QStringLiteral("U32767.");
    // The slider column gets no width here because it stretches over what is left.
    setColumnWidth(Universe, metrics.horizontalAdvance(widest) + kCellPadding);
    setColumnWidth(Name, kNameWidth);
    setColumnWidth(Address, kAddressWidth);
    setColumnWidth(Percent, kPercentWidth);
}

}  // namespace tavrelo
