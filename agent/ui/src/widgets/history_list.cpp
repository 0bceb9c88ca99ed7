/*
 * Shows past measurements as a table in which a limited number of rows can be checked for an
 * overlay. A click on a check box reaches HistoryModel::setData, which hands it to
 * HistoryList::set_checked, where the limit is applied and slots are given out and freed. A row's
 * slot fixes its colour, while check_order_ holds the same slots in the order of checking; the two
 * must change together. Rows are matched by file path, which lets set_entries replace the listing
 * and still keep checks and selection.
 */
#include "tavrelo/ui/widgets/history_list.hpp"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QPixmap>

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

#include "tavrelo/rounding.hpp"

namespace tavrelo {
namespace {

// These values index kHeaders and kWidestTexts, so the three must keep the same order. kFile stays
// last: it has no sample text, because the last section stretches.
enum Column { kTime, kCct, kRa, kPeak, kFile, kColumnCount };

const char* const kHeaders[kColumnCount] = {"Время", "CCT, K", "Ra", "Пик, нм", "Файл"};
// Sample texts that size the columns once: measuring every row of a long
// history would stall the window.
const char* const kWidestTexts[kColumnCount - 1] = {"2026-12-16 13:30:05", "файл повреждён",
                                                    "100.0", "1050"};
constexpr int kColumnPadding = 24;
constexpr int kSwatchPx = 10;
// The time column also shows the check box and, while checked, the swatch.
constexpr int kTimeColumnExtra = kSwatchPx + 24;
constexpr int kMinimumRows = 4;

const char kDamaged[] = "файл повреждён";
const char kNoValue[] = "—";

// Eight colours told apart on the light theme, none the accent colour the
// selected measurement is drawn in.
const std::array<QColor, HistoryList::kMaxChecked> kOverlayColours = {
    QColor(0xe8, 0x59, 0x0c), QColor(0x0c, 0x85, 0x99), QColor(0xe0, 0x31, 0x31),
    QColor(0x2f, 0x9e, 0x44), QColor(0xae, 0x3e, 0xc9), QColor(0x1c, 0x7e, 0xd6),
    QColor(0xf0, 0x8c, 0x00), QColor(0x5c, 0x94, 0x0d),
};

QString qtext(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

// Holds the rows and answers the view's questions about them. HistoryList reads rows_ and
// check_order_ directly, but changes to rows must be announced through reset, prepend or changed,
// or the view goes stale.
class HistoryModel : public QAbstractTableModel {
  public:
    struct Row {
        HistoryEntry entry;
        int slot = -1;  // overlay place while checked
    };

    explicit HistoryModel(HistoryList* list) : QAbstractTableModel(list), list_(list) {}

    int rowCount(const QModelIndex& parent = {}) const override {
        // The table is flat: a valid parent is a row, and rows have no children.
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : kColumnCount;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
            section >= kColumnCount)
            return {};
        return QString::fromUtf8(kHeaders[section]);
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        // An invalid index has column -1, so the column test also keeps row() from being reached
        // for it.
        if (index.column() == kTime && !row(index).entry.damaged)
            flags |= Qt::ItemIsUserCheckable;
        return flags;
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid())
            return {};
        const Row& r = row(index);
        // A damaged row falls through to the empty value, which leaves it without a check box.
        if (role == Qt::CheckStateRole && index.column() == kTime && !r.entry.damaged)
            return r.slot >= 0 ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::DecorationRole && index.column() == kTime && r.slot >= 0)
            return swatch(r.slot);
        if (role == Qt::DisplayRole)
            return text(r.entry, index.column());
        return {};
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (role != Qt::CheckStateRole || index.column() != kTime)
            return false;
        // Nothing is written here: set_checked changes the row and announces it, and its result
        // tells the view whether the change was taken.
        return list_->set_checked(index.row(), value.toInt() == static_cast<int>(Qt::Checked));
    }

    // There is no range check, so the index must be a valid one.
    const Row& row(const QModelIndex& index) const { return rows_[index.row()]; }

    void reset(std::vector<Row> rows) {
        // A reset invalidates the view's indexes and drops its selection, which set_entries then
        // restores.
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }
    void prepend(Row r) {
        // The insertion has to sit between the begin and end calls, so that the view can move its
        // selection and indexes down by one row.
        beginInsertRows({}, 0, 0);
        rows_.insert(rows_.begin(), std::move(r));
        endInsertRows();
    }
    void changed(int row, int first_column, int last_column) {
        emit dataChanged(index(row, first_column), index(row, last_column));
    }

    std::vector<Row> rows_;
    std::vector<int> check_order_;  // rows' slots in the order they were checked

  private:
    // A damaged entry shows its message in the CCT column and leaves Ra and peak blank. An intact
    // entry with a missing value shows a dash instead.
    static QVariant text(const HistoryEntry& e, int column) {
        switch (column) {
            case kTime:
                return qtext(e.measured_at);
            case kFile:
                return qtext(e.file_name());
            case kCct:
                if (e.damaged)
                    return QString::fromUtf8(kDamaged);
                return e.cct ? QString::number(*e.cct) : QString::fromUtf8(kNoValue);
            case kRa:
                if (e.damaged)
                    return QString();
                return e.ra ? qtext(format_fixed(*e.ra, 1)) : QString::fromUtf8(kNoValue);
            case kPeak:
                if (e.damaged)
                    return QString();
                return e.peak_nm ? qtext(format_fixed(*e.peak_nm, 0)) : QString::fromUtf8(kNoValue);
            default:
                return {};
        }
    }

    QPixmap swatch(int slot) const {
        // Each swatch is made on first use and kept, since the view asks for it at every repaint;
        // the cache is mutable because data() is const.
        QPixmap& pixmap = swatches_[static_cast<std::size_t>(slot)];
        if (pixmap.isNull()) {
            pixmap = QPixmap(kSwatchPx, kSwatchPx);
            pixmap.fill(HistoryList::overlay_colour(slot));
        }
        return pixmap;
    }

    HistoryList* list_;
    mutable std::array<QPixmap, HistoryList::kMaxChecked> swatches_;
};

HistoryList::HistoryList(QWidget* parent) : QTreeView(parent), model_(new HistoryModel(this)) {
    setObjectName(QStringLiteral("history"));
    // This must come before the header and selection calls below: the header has no sections to
    // size without a model, and setModel installs a new selection model, to which the connection
    // has to be made.
    setModel(model_);
    setRootIsDecorated(false);
    setUniformRowHeights(true);  // a long history is laid out without measuring each row
    setAlternatingRowColors(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // One extra line of height makes room for the header.
    setMinimumHeight(fontMetrics().height() * (kMinimumRows + 1) + 2 * frameWidth());
    const QFontMetrics metrics = fontMetrics();
    for (int column = 0; column < kColumnCount - 1; ++column) {
        const int text = metrics.horizontalAdvance(QString::fromUtf8(kWidestTexts[column]));
        const int head = metrics.horizontalAdvance(QString::fromUtf8(kHeaders[column]));
        const int extra = column == kTime ? kTimeColumnExtra : 0;
        header()->resizeSection(column, std::max(text, head) + kColumnPadding + extra);
    }
    header()->setStretchLastSection(true);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &HistoryList::selectionMoved);
}

HistoryList::~HistoryList() = default;

int HistoryList::row_count() const {
    return model_->rowCount();
}

const HistoryEntry& HistoryList::entry(int row) const {
    // at() throws for a row out of range, including a negative one, which turns into a huge
    // unsigned number.
    return model_->rows_.at(static_cast<std::size_t>(row)).entry;
}

const HistoryEntry* HistoryList::selected() const {
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty())
        return nullptr;
    // The pointer leads into the model's rows, so it must not be kept across set_entries or
    // add_entry.
    return &entry(rows.front().row());
}

void HistoryList::select_row(int row) {
    // A row out of range is a way to clear the selection.
    if (row < 0 || row >= row_count()) {
        selectionModel()->clearSelection();
        return;
    }
    const QModelIndex index = model_->index(row, kTime);
    selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
}

void HistoryList::set_entries(std::vector<HistoryEntry> entries) {
    const HistoryEntry* current = selected();
    // The path is copied because the entry it belongs to is moved or destroyed below.
    const std::filesystem::path keep = current ? current->path : std::filesystem::path();
    // Rows whose path is missing from the new listing are moved to the front, ahead of the listed
    // ones, with their slots.
    std::unordered_set<std::string> listed;
    listed.reserve(entries.size());
    for (const HistoryEntry& e : entries)
        listed.insert(e.path.string());
    std::vector<HistoryModel::Row> rows;
    rows.reserve(entries.size() + model_->rows_.size());
    // What was added or checked before the listing came keeps its place.
    for (HistoryModel::Row& r : model_->rows_)
        if (!listed.count(r.entry.path.string()))
            rows.push_back(std::move(r));
    // Fresh entries take over the slot of the old row with the same path. As check_order_ is left
    // alone, colours and overlay order survive the refresh.
    std::unordered_map<std::string, int> places;
    for (const HistoryModel::Row& r : model_->rows_)
        if (r.slot >= 0)
            places[r.entry.path.string()] = r.slot;
    for (HistoryEntry& e : entries) {
        // The lookup must come before the move, which takes the path out of e.
        const auto place = places.find(e.path.string());
        rows.push_back({std::move(e), place == places.end() ? -1 : place->second});
    }
    model_->reset(std::move(rows));
    if (!keep.empty())
        for (int row = 0; row < row_count(); ++row)
            if (entry(row).path == keep) {
                select_row(row);
                break;
            }
}

void HistoryList::add_entry(HistoryEntry e, bool select) {
    // New entries go on top and start unchecked, so row 0 is the one to select.
    model_->prepend({std::move(e), -1});
    if (select)
        select_row(0);
}

void HistoryList::mark_damaged(const std::filesystem::path& path) {
    for (int row = 0; row < row_count(); ++row) {
        HistoryModel::Row& r = model_->rows_[static_cast<std::size_t>(row)];
        // The loop goes on after a match, so each row with this path is marked; rows already
        // damaged are skipped.
        if (r.entry.path != path || r.entry.damaged)
            continue;
        // Unchecking frees the slot and lets listeners drop the curve; a damaged row has no check
        // box with which to do it later.
        if (r.slot >= 0)
            set_checked(row, false);
        r.entry.damaged = true;
        model_->changed(row, 0, kColumnCount - 1);
    }
}

// Returns whether the row ends up in the wanted state. Asking for the state it already has
// succeeds without a signal; a bad row, a damaged one or a full overlay returns false.
bool HistoryList::set_checked(int row, bool on) {
    if (row < 0 || row >= row_count())
        return false;
    HistoryModel::Row& r = model_->rows_[static_cast<std::size_t>(row)];
    auto& order = model_->check_order_;
    if (on == (r.slot >= 0))
        return true;
    if (on) {
        if (r.entry.damaged)
            return false;
        // At the limit nothing changes except that checkRefused is emitted, so listeners can tell
        // the user.
        if (static_cast<int>(order.size()) >= kMaxChecked) {
            emit checkRefused();
            return false;
        }
        int slot = 0;
        // Takes the lowest free slot: with 0 and 2 in use, the new row gets 1. The limit check
        // above guarantees that one is free. Other rows keep their slots, and so their colours.
        while (std::find(order.begin(), order.end(), slot) != order.end())
            ++slot;
        r.slot = slot;
        order.push_back(slot);
    } else {
        // This relies on a checked row's slot being in the order list; erasing at end() would be
        // undefined.
        order.erase(std::find(order.begin(), order.end(), r.slot));
        r.slot = -1;
    }
    model_->changed(row, kTime, kTime);
    // Emitted last, so that a listener calling checked() sees the finished state.
    emit checksChanged();
    return true;
}

std::vector<HistoryList::Checked> HistoryList::checked() const {
    // Sized in advance because rows are visited in table order but placed in checking order. With
    // check_order_ {2, 0}, the row in slot 0 lands at index 1.
    std::vector<Checked> out(model_->check_order_.size());
    for (const HistoryModel::Row& r : model_->rows_) {
        if (r.slot < 0)
            continue;
        const auto at = std::find(model_->check_order_.begin(), model_->check_order_.end(), r.slot);
        out[static_cast<std::size_t>(at - model_->check_order_.begin())] = {
            r.entry.path, legend_label(r.entry), overlay_colour(r.slot)};
    }
    return out;
}

QString HistoryList::legend_label(const HistoryEntry& e) {
    // "2026-12-16 13:30:05" -> "16.12 13:30:05"
    const std::string& t = e.measured_at;
    // Only a text of exactly 19 characters is cut up by position; any other length is shown as it
    // is.
    if (t.size() == 19)
        return qtext(t.substr(8, 2) + "." + t.substr(5, 2) + " " + t.substr(11));
    return qtext(t);
}

QColor HistoryList::overlay_colour(int slot) {
    // The remainder keeps the index inside the palette for slots past its end.
    return kOverlayColours[static_cast<std::size_t>(slot) % kOverlayColours.size()];
}

}  // namespace tavrelo
