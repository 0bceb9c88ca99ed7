#pragma once
// The measurement history of the Spectrometer screen: one row per
// measurement file, newest first (time, CCT, Ra, peak, file), a check box
// per row to draw up to eight measurements together, each in a colour of
// its own that its row shows. The list holds entries only; reading the
// files is the screen's business.
#include <QColor>
#include <QString>
#include <QTreeView>

#include <filesystem>
#include <vector>

#include "tavrelo/ui/pages/measurement_history.hpp"

namespace tavrelo {

class HistoryModel;

class HistoryList : public QTreeView {
    Q_OBJECT
  public:
    static constexpr int kMaxChecked = 8;

    // A checked measurement, in the order the operator checked them.
    struct Checked {
        std::filesystem::path path;
        QString label;  // its time, for the legend
        QColor colour;
    };

    explicit HistoryList(QWidget* parent = nullptr);
    ~HistoryList() override;

    // The listing of the folder; rows added since it was asked for and not
    // in it stay on top. The selected measurement stays selected.
    void set_entries(std::vector<HistoryEntry> entries);
    // A new measurement, on top; `select` makes it the selected row.
    void add_entry(HistoryEntry entry, bool select);
    // A file found unreadable when it was opened: listed as such, unchecked.
    void mark_damaged(const std::filesystem::path& path);

    int row_count() const;
    const HistoryEntry& entry(int row) const;
    // The selected row's entry, or none.
    const HistoryEntry* selected() const;
    void select_row(int row);
    // Checks or unchecks a row as its check box does; false when refused
    // (a ninth measurement, or a damaged file).
    bool set_checked(int row, bool on);
    std::vector<Checked> checked() const;

    // "16.12 13:30:05" of an entry's time.
    static QString legend_label(const HistoryEntry& entry);
    // The colour of the n-th of the eight overlay places.
    static QColor overlay_colour(int slot);

  signals:
    void selectionMoved();
    void checksChanged();
    void checkRefused();

  private:
    HistoryModel* model_;
};

}  // namespace tavrelo
