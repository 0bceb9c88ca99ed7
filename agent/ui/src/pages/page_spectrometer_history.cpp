// The Spectrometer screen's history: the list of saved measurements, the
// chart of the selected and the checked ones, and their exports.
#include <QAbstractItemView>
#include <QBuffer>
#include <QCheckBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <system_error>

#include "spectrometer_texts.hpp"
#include "tavrelo/config/config.hpp"
#include "tavrelo/local_time.hpp"
#include "tavrelo/spectrum_export/spectrum_export.hpp"
#include "tavrelo/ui/config_save.hpp"
#include "tavrelo/ui/pages/analysis_window.hpp"
#include "tavrelo/ui/pages/page_spectrometer.hpp"
#include "tavrelo/ui/pages/row.hpp"
#include "tavrelo/ui/widgets/history_list.hpp"
#include "tavrelo/ui/widgets/plain_text.hpp"
#include "tavrelo/ui/widgets/spectrum_view.hpp"

namespace tavrelo {
namespace {

// Measurements kept in memory for the chart: the eight overlays, the
// selected one, and a few to step back and forth between.
constexpr std::size_t kStoredKept = 24;
constexpr int kHintShownMs = 4000;
// The exported picture: at least this wide, and tall enough to read.
constexpr int kPngMinWidth = 1200;
constexpr int kPngMinHeight = 480;

const char kDamagedText[] = "файл повреждён";
const char kCheckRefusedText[] = "на графике не больше 8 замеров";

// The result is used both as the file's extension and in the name of the disk job.
const char* extension_of(ExportForm form) {
    switch (form) {
        case ExportForm::Csv:
            return "csv";
        case ExportForm::Tm27:
            return "spdx";  // the usual name of TM-27-14 files
        case ExportForm::Png:
            return "png";
    }
    // Reached only by a value outside the enumeration; the switch has no default, so a compiler
    // can warn when a new form is not handled.
    return "txt";
}

std::filesystem::path exports_folder() {
    return config::HOME() / "exports";
}

// Holds the one opener shared by all pages. It is returned by reference, so set_folder_opener can
// replace it, for instance with one that does not start a file manager. Being a local static, it
// is created at first use.
PageSpectrometer::FolderOpener& folder_opener() {
    static PageSpectrometer::FolderOpener opener = [](const QString& folder) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    };
    return opener;
}

// Encodes in memory, because the export job expects bytes for any form. A failed encoding throws,
// which ends the job before a file is written.
QByteArray png_bytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        throw std::runtime_error("PNG не записан");
    return bytes;
}

}  // namespace

bool PageSpectrometer::open_folder(const QString& folder) {
    return folder_opener()(folder);
}

void PageSpectrometer::set_folder_opener(FolderOpener opener) {
    folder_opener() = std::move(opener);
}

// Called from the constructor after _build_last and before the signals are connected, so setting
// the initial states here triggers no redraw.
QGroupBox* PageSpectrometer::_build_history() {
    auto* group = new QGroupBox(QStringLiteral("История замеров"), this);
    group->setObjectName(QStringLiteral("history_group"));
    auto* column = new QVBoxLayout(group);
    history_ = new HistoryList(group);
    column->addWidget(history_, 1);

    normalise_ = new QCheckBox(QStringLiteral("Нормировать"), group);
    normalise_->setObjectName(QStringLiteral("normalise"));
    normalise_->setChecked(true);
    // With fewer than two curves there is nothing to compare; _update_chart enables the box when a
    // second one is drawn. The tick itself is kept meanwhile.
    normalise_->setEnabled(false);
    normalise_->setToolTip(QStringLiteral("каждая кривая в масштабе своего пика"));
    history_hint_ = plain_label(group);
    history_hint_->setObjectName(QStringLiteral("history_hint"));
    hint_timer_ = new QTimer(this);
    // One-shot: the hint is cleared once and the timer then rests until the next refusal.
    hint_timer_->setSingleShot(true);
    hint_timer_->setInterval(kHintShownMs);

    const auto button = [group](const char* text, const char* name) {
        auto* b = new QPushButton(QString::fromUtf8(text), group);
        b->setObjectName(QString::fromUtf8(name));
        return b;
    };
    export_csv_ = button("Экспорт CSV", "export_csv");
    export_tm27_ = button("Экспорт TM-27", "export_tm27");
    export_png_ = button("Экспорт PNG", "export_png");
    open_exports_ = button("Открыть папку", "open_exports");
    analyse_ = button("Анализ…", "analyse");
    analyse_->setToolTip(
        QStringLiteral("диаграмма цветности, TM-30 и полный расчёт; двойной щелчок по строке"));
    export_tm27_->setToolTip(QStringLiteral("IES TM-27-14, спектр в XML (.spdx)"));
    auto* actions = new QHBoxLayout;
    actions->addWidget(normalise_);
    actions->addWidget(history_hint_, 1);
    for (QPushButton* b : {analyse_, export_csv_, export_tm27_, export_png_, open_exports_})
        actions->addWidget(b);
    column->addLayout(actions);
    // Gives the buttons their first state; with no row selected the ones that need a measurement
    // are off.
    _update_export_buttons();
    return group;
}

// Kept apart from building, since a signal during construction would reach _update_chart before
// the page is complete. Selection goes through _on_history_selected, because it also affects the
// buttons and live_shown_; checks and normalising only need a redraw.
void PageSpectrometer::_connect_history_signals() {
    connect(history_, &HistoryList::selectionMoved, this, &PageSpectrometer::_on_history_selected);
    connect(history_, &HistoryList::checksChanged, this, &PageSpectrometer::_update_chart);
    connect(history_, &HistoryList::checkRefused, this, &PageSpectrometer::_refuse_check);
    connect(normalise_, &QCheckBox::toggled, this, &PageSpectrometer::_update_chart);
    connect(hint_timer_, &QTimer::timeout, history_hint_, &QLabel::clear);
    connect(export_csv_, &QPushButton::clicked, this, [this] { _export(ExportForm::Csv); });
    connect(export_tm27_, &QPushButton::clicked, this, [this] { _export(ExportForm::Tm27); });
    connect(export_png_, &QPushButton::clicked, this, [this] { _export(ExportForm::Png); });
    connect(open_exports_, &QPushButton::clicked, this, &PageSpectrometer::_open_exports);
    connect(analyse_, &QPushButton::clicked, this, &PageSpectrometer::_analyse);
    connect(history_, &QAbstractItemView::doubleClicked, this, [this] { _analyse(); });
}

// --- the list ------------------------------------------------------------

void PageSpectrometer::_load_history() {
    // Thousands of files take a while to list; the window goes on meanwhile.
    run_in_background(
        this, [folder = config::HOME() / "measurements"] { return scan_history(folder); },
        [this](Outcome<std::vector<HistoryEntry>> outcome) {
            // After a failed scan the list is left as it is, and new measurements still get their
            // rows through _on_saved.
            if (!outcome.ok()) {
                hub_->log(QStringLiteral("история замеров не прочитана: ") + qs(outcome.error),
                          QStringLiteral("bad"));
                return;
            }
            history_->set_entries(std::move(*outcome.value));
        });
}

// Runs on the UI thread once the file exists. The spectrum already in memory is cached under the
// new path, so selecting the row finds it in _stored and the chart is drawn without reading the
// file back.
void PageSpectrometer::_on_saved(HistoryEntry entry,
                                 const std::shared_ptr<const StoredMeasurement>& live) {
    const std::string key = entry.path.string();
    // An entry that could not be read back stays out of the cache. The check for a known key keeps
    // a path from standing twice in stored_order_, which _stored relies on.
    if (live && !entry.damaged && !stored_.count(key)) {
        stored_[key] = live;
        stored_order_.push_back(key);
    }
    // Selected only while it is still the one on show.
    history_->add_entry(std::move(entry), live_shown_ && live == live_);
}

void PageSpectrometer::_on_history_selected() {
    // Only a real selection ends the display of the live measurement. When _on_spec clears the
    // selection for a new one, the flag stays true and _update_chart below draws live_.
    if (history_->selected())
        live_shown_ = false;
    _update_export_buttons();
    _update_chart();
}

void PageSpectrometer::_refuse_check() {
    history_hint_->setText(QString::fromUtf8(kCheckRefusedText));
    // Starting a running timer begins its interval anew, so a repeated refusal keeps the hint for
    // another four seconds.
    hint_timer_->start();
}

void PageSpectrometer::_update_export_buttons() {
    const HistoryEntry* selected = history_->selected();
    // A damaged file can be selected but offers nothing to export or analyse. The button for the
    // exports folder is not in the list below, as it depends on no row.
    const bool exportable = selected && !selected->damaged;
    for (QPushButton* b : {analyse_, export_csv_, export_tm27_, export_png_})
        b->setEnabled(exportable);
}

// Gives a measurement from memory, or null while its file is being read in the background. Null is
// not an error: when the read ends, _update_chart runs again and asks once more. The cache keeps
// the most recently used ones, with stored_order_ running from the oldest use to the latest.
std::shared_ptr<const StoredMeasurement> PageSpectrometer::_stored(
    const std::filesystem::path& path) {
    const std::string key = path.string();
    const auto found = stored_.find(key);
    if (found != stored_.end()) {
        // Moves the key to the end as the latest used. stored_ and stored_order_ must hold the
        // same keys, each once; otherwise find would return end(), which must not be erased.
        stored_order_.erase(std::find(stored_order_.begin(), stored_order_.end(), key));
        stored_order_.push_back(key);
        return found->second;
    }
    // insert reports false while a read of this file is under way, so the redraws that happen
    // meanwhile do not start it again.
    if (reading_.insert(key).second) {
        run_in_background(
            this, [path] { return read_stored_measurement(path); },
            [this, path, key](Outcome<StoredMeasurement> outcome) {
                reading_.erase(key);
                if (!outcome.ok()) {
                    // The mark stops the redraw below from asking for the selected row again;
                    // without it a broken file would be read over and over. The export buttons are
                    // updated for the same row.
                    history_->mark_damaged(path);
                    hub_->log(QStringLiteral("замер не прочитан: ") + qs(path.filename().string()) +
                                  QStringLiteral(": ") + qs(outcome.error),
                              QStringLiteral("bad"));
                    _update_export_buttons();
                } else {
                    stored_[key] =
                        std::make_shared<const StoredMeasurement>(std::move(*outcome.value));
                    stored_order_.push_back(key);
                    // When a 25th measurement is added, the one unused for longest goes. It is a
                    // loop because _on_saved adds entries without trimming, so more than one may
                    // be over. Curves already drawn are not affected, as the view was given its
                    // own vectors.
                    while (stored_order_.size() > kStoredKept) {
                        stored_.erase(stored_order_.front());
                        stored_order_.pop_front();
                    }
                }
                // Runs after success and failure alike: each finished read may be the last one the
                // chart was waiting for.
                _update_chart();
            });
    }
    return nullptr;
}

// --- the chart -----------------------------------------------------------

// The selected measurement (or the last one, before its row is there) in
// the accent colour, then the checked ones in theirs. The chart changes
// only once every one of them is in memory, so that it never flickers
// through a partial picture.
void PageSpectrometer::_update_chart() {
    // Called for any change of selection, checks or normalising and after each finished read; it
    // rebuilds the whole set of curves from the current state and keeps nothing from the previous
    // call.
    std::vector<ChartCurve> curves;
    bool waiting = false;
    const HistoryEntry* selected = history_->selected();
    const std::vector<HistoryList::Checked> checked = history_->checked();
    // A row both selected and checked is drawn once, in the colour of its check; otherwise the
    // same curve would lie on itself and count twice for normalising.
    const bool selected_checked =
        selected && std::any_of(checked.begin(), checked.end(),
                                [&](const auto& c) { return c.path == selected->path; });
    if (selected && !selected->damaged && !selected_checked) {
        if (const auto m = _stored(selected->path))
            curves.push_back({m->nm, m->values, ACCENT, HistoryList::legend_label(*selected)});
        else
            waiting = true;
    } else if (!selected && live_shown_ && live_) {
        // The live measurement has no row yet, so a temporary entry carrying only the time
        // provides its legend text.
        HistoryEntry now;
        now.measured_at = history_time_text(live_->measured_at);
        curves.push_back({live_->nm, live_->values, ACCENT, HistoryList::legend_label(now)});
    }
    // The loop goes on after a miss, so that all missing files are requested in one pass and not
    // one per redraw.
    for (const HistoryList::Checked& c : checked) {
        if (const auto m = _stored(c.path))
            curves.push_back({m->nm, m->values, c.colour, c.label});
        else
            waiting = true;
    }
    // Set before the wait below, because the figures come from the list entry and need no
    // spectrum: the text changes at once while the chart may follow later.
    if (selected) {
        summary_label_->setText(
            selected->damaged
                ? QString::fromUtf8(kDamagedText)
                : summary_text(metrics::Summary{selected->peak_nm, selected->cct, selected->ra}));
    }
    // The previous picture stays until a later call finds all curves in memory.
    if (waiting)
        return;
    normalise_->setEnabled(curves.size() > 1);
    view_->set_curves(std::move(curves), normalise_->isChecked());
}

// --- exports -------------------------------------------------------------

std::string PageSpectrometer::_equipment() const {
    // Joins model and given name, for example "Pro" and "Стенд №1" to "Pro · Стенд №1". If one is
    // empty, the plain concatenation at the end returns the other without a separator, and with
    // neither it is empty. Model is null in _snap while disconnected, hence the check for a
    // string.
    std::string model;
    const auto it = _snap.find("model");
    if (it != _snap.end() && it->is_string())
        model = it->get<std::string>();
    const std::string name = config::get_string(cfg_, "spectrometer", "name");
    if (!model.empty() && !name.empty())
        return model + " · " + name;
    return model + name;
}

// CSV and TM-27 are written from the selected file, PNG from the chart as it stands, including the
// checked curves. The form decides only how make_bytes gets its content; naming, writing and
// reporting are common to all.
void PageSpectrometer::_export(ExportForm form) {
    const HistoryEntry* selected = history_->selected();
    if (!selected || selected->damaged)
        return;
    // The job works with copies: selected points into the list, which may change before the disk
    // writer gets to it.
    const std::filesystem::path source = selected->path;
    const std::string stem = spectrum_export::stem_of(source);
    const std::string extension = extension_of(form);
    std::function<std::string()> make_bytes;
    if (form == ExportForm::Png) {
        // Drawn here, where the chart lives; encoded and written on a worker.
        const QSize size(std::max(kPngMinWidth, view_->width()),
                         std::max(kPngMinHeight, view_->height()));
        // A view of 900 by 600 gives a picture of 1200 by 600: each side is raised to its minimum
        // separately.
        const QImage image = view_->to_image(size);
        make_bytes = [image] { return png_bytes(image).toStdString(); };
    } else if (form == ExportForm::Csv) {
        // Reads the file again on the disk writer, so an export depends neither on the chart cache
        // nor on a read still in progress.
        make_bytes = [source] {
            const StoredMeasurement m = read_stored_measurement(source);
            return spectrum_export::csv_text(m.nm, m.values);
        };
    } else {
        spectrum_export::Tm27Header header;
        header.creator = spectrum_export::creator_text("tavrelo-agent");
        header.identifier = stem;
        header.equipment = _equipment();
        header.created_at =
            format_local_time(std::chrono::system_clock::now(), "%Y-%m-%dT%H:%M:%S");
        // The time of measurement is known only after the file is read, so the captured header is
        // completed inside the job; without mutable the copy would be constant. created_at above
        // is the time of the export.
        make_bytes = [source, header]() mutable {
            const StoredMeasurement m = read_stored_measurement(source);
            header.measured_at = m.measured_at;
            return spectrum_export::tm27_text(header, m.nm, m.values);
        };
    }
    auto written = std::make_shared<std::filesystem::path>();
    write_on_disk(
        "export " + stem + "." + extension,
        [make_bytes = std::move(make_bytes), stem, extension, written] {
            // The content is complete before save_export is called, so a file that cannot be read
            // leaves no empty export behind.
            const std::string bytes = make_bytes();
            *written = spectrum_export::save_export(exports_folder(), stem, extension, bytes);
            return std::string();
        },
        this,
        [this, written](const std::string& error) {
            if (error.empty())
                hub_->log(QStringLiteral("экспорт: ") + qs(written->string()),
                          QStringLiteral("ok"));
            else
                hub_->log(QStringLiteral("экспорт не удался: ") + qs(error), QStringLiteral("bad"));
        });
}

void PageSpectrometer::_analyse() {
    const HistoryEntry* selected = history_->selected();
    if (!selected || selected->damaged)
        return;
    // One window for each file. The lookup creates an empty pointer for a new path, and QPointer
    // turns null when its window is destroyed, so a later call opens a new one.
    QPointer<AnalysisWindow>& open = analyses_[selected->path.string()];
    if (!open) {
        // The checked curves are passed only when the window is created; calling again for an open
        // one just brings it forward. The selected file is left out, as it is the window's own
        // subject.
        std::vector<AnalysisWindow::Overlay> overlays;
        for (const HistoryList::Checked& c : history_->checked())
            if (c.path != selected->path)
                overlays.push_back({c.path, c.colour, c.label});
        const AnalysisWindow::Site site{config::get_string(cfg_, "service", "pairing"),
                                        _equipment()};
        open = new AnalysisWindow(hub_, *selected, std::move(overlays), site, this);
    }
    open->show();
    open->raise();
    open->activateWindow();
}

// The folder is created first, since it may not exist before the first export.
void PageSpectrometer::_open_exports() {
    const std::filesystem::path folder = exports_folder();
    run_in_background(
        this,
        [folder] {
            std::error_code ec;
            // A folder that is already there sets no error. A real failure is thrown with the
            // path, to be shown in the journal.
            std::filesystem::create_directories(folder, ec);
            if (ec)
                throw std::runtime_error(folder.string() + ": " + ec.message());
            return true;
        },
        [this, folder](Outcome<bool> outcome) {
            const QString path = qs(folder.string());
            // The opener runs here on the UI thread, and only if the folder could be prepared. The
            // message names the error of the preparation or, if only the opening failed, the path.
            if (!outcome.ok() || !folder_opener()(path))
                hub_->log(QStringLiteral("папка экспорта не открыта: ") +
                              (outcome.ok() ? path : qs(outcome.error)),
                          QStringLiteral("bad"));
        });
}

}  // namespace tavrelo
