/*
 * Runs a spectrometer from the UI thread and puts its measurements on screen and on disk.
 * Connecting and measuring happen in background jobs; their results come back here as records,
 * which _emit_snap merges into _snap and hands to the hub, and _on_spec draws, saves and logs the
 * records the hub announces. The counter connection_ tags a measurement with the connection it was
 * started on, so that a result of an earlier one is recognised as late. Construction has a fixed
 * order: widgets, then the configured range, then the signals, then the port and history lists.
 */
#include "tavrelo/ui/pages/page_spectrometer.hpp"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <exception>

#include "spectrometer_texts.hpp"
#include "tavrelo/config/config.hpp"
#include "tavrelo/local_time.hpp"
#include "tavrelo/metrics/metrics.hpp"
#include "tavrelo/rounding.hpp"
#include "tavrelo/spectrometer_dev/port_list.hpp"
#include "tavrelo/ui/config_save.hpp"
#include "spectrum_io/measurement_file.hpp"
#include "tavrelo/ui/pages/row.hpp"
#include "tavrelo/ui/widgets/history_list.hpp"
#include "tavrelo/ui/widgets/form_row.hpp"
#include "tavrelo/ui/widgets/plain_text.hpp"
#include "tavrelo/ui/widgets/spectrum_view.hpp"

namespace tavrelo {
namespace {

// A device unplugged while idle is noticed at the next tick, so up to five seconds late; a failed
// measurement finds out sooner, because _deliver_measure probes by itself.
constexpr int kProbeIntervalMs = 5000;
constexpr int kFieldMinWidth = 240;
// One measurement running and one waiting in the driver's command lock;
// anything beyond would pile up behind a slow device unseen.
constexpr int kMaxMeasurementsInFlight = 2;

// The text is what the list shows; the mode travels as item data into the chart.range setting and
// the view.
struct RangeItem {
    const char* text;
    const char* mode;
};

// The first entry doubles as the fallback: a mode that matches no item selects index 0. A new
// entry therefore belongs after it.
constexpr RangeItem kRangeItems[] = {
    {"диапазон: весь спектр прибора", "auto"},
    {"диапазон: видимый 380–780", "visible"},
    {"диапазон: широкий 250–1050", "wide"},
};

const char kRangeTooltip[] =
    "окно просмотра спектрограммы; данные за краем помечаются стрелками (Pro 380–1050, UV "
    "230–450)";
const char kLibraryTooltip[] = "Появится после входа по учётке сервиса (следующий шаг итерации 3)";
const char kLostText[] = "прибор не отвечает (отключён от USB?) — статус спектрометра погашен";
const char kNoValue[] = "—";

// These fields outlive the record that brought them: _emit_snap stores them in _snap and repeats
// them in later records.
const char* const kStateFields[] = {"connected", "port", "model", "range_nm"};
// These go out with one record and are never stored in _snap. Were "event" kept, the next plain
// status record would look like a new measurement and be saved again.
const char* const kOneShotFields[] = {"event", "nm", "vals", "error"};

}  // namespace

// Missing figures are left out, except the peak, which shows a dash instead. A CCT of 0 counts as
// missing too. With CCT 4000, Ra 82.5 and a peak at 450 the text is "CCT 4000 K · Ra 82.5 · пик
// 450 нм"; with nothing known it is "пик — нм".
QString summary_text(const metrics::Summary& summary) {
    QStringList parts;
    if (summary.cct && *summary.cct != 0)
        parts << QStringLiteral("CCT %1 K").arg(*summary.cct);
    if (summary.ra)
        parts << QStringLiteral("Ra ") + qs(format_fixed(*summary.ra, 1));
    parts << QStringLiteral("пик ") +
                 (summary.peak_nm ? qs(format_fixed(*summary.peak_nm, 0)) : QString(kNoValue)) +
                 QStringLiteral(" нм");
    return parts.join(QStringLiteral(" · "));
}

// The device object is held by a shared pointer, since background jobs take their own reference
// and may still be using it when the page is gone.
PageSpectrometer::PageSpectrometer(AppState* hub, config::Json& cfg, QWidget* parent)
    : QWidget(parent), hub_(hub), cfg_(cfg), spec_(std::make_shared<Spectrometer>()) {
    setObjectName(QStringLiteral("page_spectrometer"));
    auto* layout = new QVBoxLayout(this);
    // The builders create the widgets that the rest of the constructor uses: view_ and range_list_
    // come from _build_last, history_ from _build_history.
    QGroupBox* connection = _build_connection();
    QGroupBox* device = _build_device();
    layout->addLayout(_row({connection, device}));
    layout->addWidget(_build_last());
    layout->addWidget(_build_history(), 1);

    // The configured preset, shown without saving anything.
    const std::string mode =
        chart::normalise_range_mode(config::get_string(cfg_, "chart", "range"));
    // findData gives -1 for an unknown mode, which max turns into 0, the automatic range. The
    // index is set before _connect_signals; afterwards the change would run _save_range_mode and
    // write the configuration at every start.
    range_list_->setCurrentIndex(std::max(0, range_list_->findData(qs(mode))));
    view_->set_range_mode(mode);

    // The page listens to the same hub it publishes to, so its own measurements reach the chart
    // and the disk through _on_spec and not directly from _deliver_measure.
    connect(hub_, &AppState::spectrometerChanged, this, &PageSpectrometer::_on_spec);
    connect(hub_, &AppState::measureRequested, this, [this] { _measure(); });
    // Gives _snap its disconnected state before any signal can lead to _emit_snap or
    // spectrometer_snapshot.
    _reset_snap();
    probe_timer_ = new QTimer(this);
    // Only the interval is set here; the timer starts in _on_connected and stops in
    // _apply_disconnected.
    probe_timer_->setInterval(kProbeIntervalMs);
    _connect_signals();
    _connect_history_signals();
    _refresh_ports();
    _load_history();
}

PageSpectrometer::~PageSpectrometer() = default;

QGroupBox* PageSpectrometer::_build_connection() {
    auto* group = new QGroupBox(QStringLiteral("Подключение"), this);
    auto* form = new QFormLayout(group);
    port_list_ = new QComboBox(group);
    port_list_->setObjectName(QStringLiteral("port_list"));
    port_list_->setMinimumWidth(kFieldMinWidth);
    port_list_->setEditable(false);
    refresh_button_ = new QPushButton(QStringLiteral("Обновить"), group);
    refresh_button_->setObjectName(QStringLiteral("refresh_ports"));
    add_form_row(form, QStringLiteral("Порт"), _row({port_list_, refresh_button_}));

    connect_button_ = new QPushButton(QStringLiteral("Подключить"), group);
    connect_button_->setObjectName(QStringLiteral("connect"));
    state_label_ = plain_label(QStringLiteral("не подключён"), group);
    state_label_->setObjectName(QStringLiteral("state"));
    form->addRow(connect_button_, state_label_);

    name_edit_ = new QLineEdit(qs(config::get_string(cfg_, "spectrometer", "name")), group);
    name_edit_->setObjectName(QStringLiteral("spec_name"));
    name_edit_->setMinimumWidth(kFieldMinWidth);
    name_edit_->setPlaceholderText(QStringLiteral("например: Стенд №1 — видно в сервисе"));
    add_form_row(form, QStringLiteral("Имя для сервиса"), name_edit_);
    return group;
}

QGroupBox* PageSpectrometer::_build_device() {
    auto* group = new QGroupBox(QStringLiteral("Прибор"), this);
    auto* form = new QFormLayout(group);
    model_row_ = plain_label(kNoValue, group);
    model_row_->setObjectName(QStringLiteral("info_model"));
    port_row_ = plain_label(kNoValue, group);
    port_row_->setObjectName(QStringLiteral("info_port"));
    last_row_ = plain_label(kNoValue, group);
    last_row_->setObjectName(QStringLiteral("info_last"));
    add_form_row(form, QStringLiteral("Модель"), model_row_);
    add_form_row(form, QStringLiteral("Порт"), port_row_);
    add_form_row(form, QStringLiteral("Последний замер"), last_row_);
    return group;
}

QGroupBox* PageSpectrometer::_build_last() {
    auto* group = new QGroupBox(QStringLiteral("Последний замер"), this);
    auto* column = new QVBoxLayout(group);
    view_ = new SpectrumView(group);
    column->addWidget(view_);

    summary_label_ = plain_label(kNoValue, group);
    summary_label_->setObjectName(QStringLiteral("summary"));
    measure_button_ = new QPushButton(QStringLiteral("Сделать замер"), group);
    measure_button_->setObjectName(QStringLiteral("measure"));
    // Stays off until a connection succeeds; _on_connected turns it on.
    measure_button_->setEnabled(false);
    library_button_ = new QPushButton(QStringLiteral("↗ В библиотеку"), group);
    library_button_->setObjectName(QStringLiteral("to_library"));
    library_button_->setEnabled(false);
    library_button_->setToolTip(QString::fromUtf8(kLibraryTooltip));
    auto* series = new QPushButton(QStringLiteral("Серия…"), group);
    series->setObjectName(QStringLiteral("series"));
    series->setToolTip(QStringLiteral("серия замеров: ступени уровня или стабилизация, свет и "
                                      "спектрометр вместе, без оператора"));
    // The page only passes the click on. Whoever runs the series reports back through
    // set_series_running, which blocks single measurements meanwhile.
    connect(series, &QPushButton::clicked, this, &PageSpectrometer::seriesRequested);
    column->addLayout(_row({summary_label_, measure_button_, series, library_button_}));

    range_list_ = new QComboBox(group);
    range_list_->setObjectName(QStringLiteral("range"));
    range_list_->setToolTip(QString::fromUtf8(kRangeTooltip));
    for (const RangeItem& item : kRangeItems)
        range_list_->addItem(QString::fromUtf8(item.text), QString::fromUtf8(item.mode));
    column->addWidget(range_list_);
    return group;
}

void PageSpectrometer::_connect_signals() {
    connect(refresh_button_, &QPushButton::clicked, this, &PageSpectrometer::_refresh_ports);
    connect(connect_button_, &QPushButton::clicked, this, &PageSpectrometer::_toggle);
    connect(name_edit_, &QLineEdit::editingFinished, this, &PageSpectrometer::_save_spec_name);
    // The lambda drops the checked flag of clicked, which has no counterpart in the ticket
    // argument of _measure.
    connect(measure_button_, &QPushButton::clicked, this, [this] { _measure(); });
    connect(range_list_, &QComboBox::currentIndexChanged, this,
            &PageSpectrometer::_save_range_mode);
    connect(probe_timer_, &QTimer::timeout, this, &PageSpectrometer::_probe_tick);
}

// Rebuilds the list from scratch, so an earlier choice is lost and the first port is selected.
// With no ports the list stays without a current item, and its text, which _toggle passes to
// connect, is empty.
void PageSpectrometer::_refresh_ports() {
    port_list_->clear();
    for (const std::string& entry : list_ports())
        port_list_->addItem(qs(entry));
    port_list_->setCurrentIndex(0);
}

QString PageSpectrometer::refused_text() {
    return QStringLiteral("замер уже выполняется — запрос пропущен");
}

// --- connection --------------------------------------------------------

void PageSpectrometer::_toggle() {
    // A second click during the wake procedure must not start another connect on the same device
    // object.
    if (connecting_)
        return;
    // The same button disconnects when a device is there, and this happens at once on the UI
    // thread.
    if (spec_->connected()) {
        _apply_disconnected(QStringLiteral("спектрометр отключён"), true);
        return;
    }
    // The wake procedure takes 1.4 s and up to about 13.5 s against a
    // silent port: on the UI thread it would stop the Art-Net stream, the
    // heartbeat and remote commands for that long.
    const std::string entry = port_list_->currentText().toStdString();
    connecting_ = true;
    connect_button_->setEnabled(false);
    state_label_->setText(QStringLiteral("подключение…"));
    run_in_background(
        this,
        [spec = spec_, entry] {
            spec->connect(entry);
            // The device facts are fetched in the same job as the connect. If there are none, an
            // empty object stands in, and _on_connected then finds an empty model name.
            return spec->last_info().value_or(json::Json::object());
        },
        [this, entry](Outcome<json::Json> outcome) { _on_connected(entry, outcome); });
}

// Runs on the UI thread with the result of the job started by _toggle. The button is freed on both
// outcomes; a failure changes neither _snap nor connection_, as nothing was connected before.
void PageSpectrometer::_on_connected(const std::string& entry, const Outcome<json::Json>& outcome) {
    connecting_ = false;
    connect_button_->setEnabled(true);
    if (!outcome.ok()) {
        state_label_->setText(QStringLiteral("не подключён"));
        hub_->log(QStringLiteral("подключение не удалось: ") + qs(outcome.error),
                  QStringLiteral("bad"));
        return;
    }
    // From here on, measurements started under an earlier number count as late in
    // _deliver_measure.
    ++connection_;
    const std::string model = record_text(*outcome.value, "device", "");
    const std::string shown_model = model.empty() ? kNoValue : model;
    connect_button_->setText(QStringLiteral("Отключить"));
    state_label_->setText(QStringLiteral("подключён"));
    measure_button_->setEnabled(true);
    Record extra = Record::object();
    extra["connected"] = true;
    extra["port"] = entry;
    extra["model"] = shown_model;
    _emit_snap(extra);
    hub_->log(QStringLiteral("спектрометр подключён: ") + qs(entry), QStringLiteral("ok"));
    model_row_->setText(outside_text(shown_model));
    port_row_->setText(outside_text(entry));
    probe_timer_->start();
}

// The common end of a connection, for a click as well as for a lost device; ok only picks the
// journal's colour, and an empty message logs nothing. The timer stops first, so that no probe is
// due on a closed device, and the snapshot is reset before it is published, so that listeners get
// no port, model or range of the old device.
void PageSpectrometer::_apply_disconnected(const QString& message, bool ok) {
    probe_timer_->stop();
    spec_->disconnect();
    ++connection_;  // what the old connection still delivers is late
    _reset_snap();
    _emit_snap();
    connect_button_->setText(QStringLiteral("Подключить"));
    state_label_->setText(QStringLiteral("не подключён"));
    measure_button_->setEnabled(false);
    if (!message.isEmpty())
        hub_->log(message, ok ? QStringLiteral("ok") : QStringLiteral("bad"));
}

void PageSpectrometer::_probe_tick() {
    if (!spec_->connected())
        return;
    // Presumed present: if the probe throws, the value stays true and the connection is kept.
    // _deliver_measure presumes the opposite, because there a measurement has already failed.
    bool present = true;
    try {
        present = spec_->probe();
    } catch (...) {
        // A probe that cannot tell says nothing against the device.
    }
    if (!present)
        _on_lost(QString::fromUtf8(kLostText));
}

void PageSpectrometer::_on_lost(const QString& message) {
    // A loss can be noticed by the timer and by a failed measurement; only the first report
    // disconnects and reaches the journal.
    if (spec_->connected())
        _apply_disconnected(message, false);
}

// Starts from a new object, which also drops range_nm of the previous device. Port and model are
// explicit nulls, so the published record still has these keys.
void PageSpectrometer::_reset_snap() {
    _snap = Record::object();
    _snap["connected"] = false;
    _snap["port"] = nullptr;
    _snap["model"] = nullptr;
}

// --- measurements ------------------------------------------------------

void PageSpectrometer::set_series_running(bool running) {
    // When a series ends, the button comes back only if a device is connected and fewer than two
    // measurements are in flight.
    series_running_ = running;
    measure_button_->setEnabled(!running && spec_->connected() &&
                                measurements_in_flight_ < kMaxMeasurementsInFlight);
}

// Starts a measurement and returns at once. Started means that a ticket number was given out and
// that _deliver_measure will settle it with one measureSettled, with an empty text on success. The
// other results leave *ticket untouched and no signal follows. The pointer may be null when the
// caller has no use for the number.
MeasureStart PageSpectrometer::_measure(std::uint64_t* ticket) {
    if (!spec_->connected())
        return MeasureStart::NotConnected;
    if (series_running_) {
        hub_->log(QStringLiteral("замер пропущен: идёт серия замеров"), QStringLiteral("bad"));
        return MeasureStart::Refused;
    }
    // With a limit of two, a request is accepted while the count is 0 or 1 and refused at 2. The
    // button is disabled after a start, so the second one usually comes through the hub's
    // measureRequested.
    if (measurements_in_flight_ >= kMaxMeasurementsInFlight) {
        hub_->log(refused_text(), QStringLiteral("bad"));
        return MeasureStart::Refused;
    }
    ++measurements_in_flight_;
    measure_button_->setEnabled(false);
    hub_->log(QStringLiteral("замер…"), QStringLiteral("info"));
    // Taken on the UI thread at the start. Read in the worker or on delivery, it could already be
    // the number of the next connection.
    const unsigned connection = connection_;
    const std::uint64_t id = ++last_ticket_;
    if (ticket != nullptr)
        *ticket = id;
    run_in_background(
        this,
        [spec = spec_, connection] { return Measured{spec->measure(), connection}; },
        [this, connection, id](Outcome<Measured> outcome) {
            _deliver_measure(outcome, connection, id);
        });
    return MeasureStart::Started;
}

void PageSpectrometer::_deliver_measure(const Outcome<Measured>& outcome, unsigned connection,
                                        std::uint64_t ticket) {
    // Counted down before any branch returns; a path that missed it would use up one of the two
    // places for good.
    --measurements_in_flight_;
    // Both halves are needed. If a measurement was started under number 1 and the user has since
    // disconnected (2) and connected again (3), connected() is true once more and only the number
    // shows that the result is late.
    const bool current = connection == connection_ && spec_->connected();
    if (!outcome.ok()) {
        // A measurement of a connection that is gone failed because it went:
        // no news for the journal, but its ticket is settled all the same.
        if (!current) {
            emit measureSettled(ticket, QStringLiteral("спектрометр отключён: ") + qs(outcome.error));
            return;
        }
        // Presumed absent: right after a failed measurement, a probe that throws as well is taken
        // as a lost device.
        bool present = false;
        try {
            present = spec_->probe();
        } catch (...) {
        }
        if (!present) {
            // The disconnect comes before the ticket is settled, so a listener of measureSettled
            // already finds the page disconnected.
            _on_lost(QStringLiteral("замер не удался, прибор не отвечает: ") + qs(outcome.error));
            emit measureSettled(ticket, QStringLiteral("прибор не отвечает: ") + qs(outcome.error));
            return;
        }
        // The device still answers, so the connection stays. The error goes out as a one-shot
        // field, and _on_spec logs it and enables the button again.
        Record extra = Record::object();
        extra["error"] = outcome.error;
        _emit_snap(extra);
        emit measureSettled(ticket, qs(outcome.error));
        return;
    }
    // A late but successful measurement is still published, drawn and saved; only its model and
    // range are held back below.
    const SpectrumLists& lists = outcome.value->lists;
    Record extra = Record::object();
    // The facts of a late measurement belong to a device no longer here.
    if (current) {
        const std::string device = record_text(lists.info, "device", "");
        if (!device.empty()) {
            extra["model"] = device;
            model_row_->setText(outside_text(device));
        }
        // The range is taken only if both ends are there as numbers, for example 380 and 1050
        // giving [380.0, 1050.0]. Otherwise the range already in _snap stays.
        const auto start = lists.info.find("start_wave_nm");
        const auto end = lists.info.find("end_wave_nm");
        if (start != lists.info.end() && end != lists.info.end() && start->is_number() &&
            end->is_number()) {
            extra["range_nm"] = Record::array({start->get<double>(), end->get<double>()});
        }
    }
    extra["event"] = "measured";
    extra["nm"] = lists.nm;
    extra["vals"] = lists.values;
    // Published before the ticket is settled, so that the spectrum is with the hub by the time a
    // waiting caller hears of success.
    _emit_snap(extra);
    emit measureSettled(ticket, QString());
}

// Builds the record for the hub: state fields from extra are first merged into _snap, then a copy
// of it receives the one-shot fields. Called without fields it repeats the current state. A key in
// neither list is dropped, so a new field has to be added to one of them.
void PageSpectrometer::_emit_snap(const Record& extra) {
    for (const char* key : kStateFields) {
        const auto it = extra.find(key);
        if (it != extra.end())
            _snap[key] = *it;
    }
    Record record = _snap;
    for (const char* key : kOneShotFields) {
        const auto it = extra.find(key);
        if (it != extra.end())
            record[key] = *it;
    }
    hub_->set_spectrometer(record);
}

// Acts on two kinds of record, a finished measurement and an error; plain status records pass
// through without effect.
void PageSpectrometer::_on_spec(const Record& record) {
    if (record_text(record, "event") == "measured") {
        std::vector<double> nm = record_numbers(record, "nm");
        std::vector<double> vals = record_numbers(record, "vals");
        const metrics::Summary summary = metrics::describe(nm, vals);
        // Held in memory so that the curve can be drawn before the file is written; _on_saved
        // later puts the same object into the cache under the file's path.
        auto live = std::make_shared<StoredMeasurement>();
        live->measured_at =
            format_local_time(std::chrono::system_clock::now(), "%Y-%m-%dT%H:%M:%S");
        live->nm = nm;
        live->values = vals;
        live_ = live;
        // A new measurement is shown as it comes, whatever row was selected;
        // its row selects itself once the file is there. Clearing a
        // selection draws the chart through its handler.
        live_shown_ = true;
        if (history_->selected())
            history_->select_row(-1);
        else
            _update_chart();
        // Comes after live_ is set, because the save takes a reference to it for matching the new
        // row.
        _save_measurement(nm, vals, metrics::to_json(summary));
        const QString parts = summary_text(summary);
        summary_label_->setText(parts);
        last_row_->setText(QStringLiteral("только что"));
        measure_button_->setEnabled(spec_->connected() && !series_running_);
        hub_->log(QStringLiteral("замер готов: ") + parts, QStringLiteral("ok"));
        return;
    }
    const std::string error = record_text(record, "error");
    if (!error.empty()) {
        hub_->log(QStringLiteral("замер не удался: ") + qs(error), QStringLiteral("bad"));
        measure_button_->setEnabled(spec_->connected() && !series_running_);
    }
}

// Prepares the text on the UI thread and leaves the file to the disk writer. The callback adds the
// history row, so a measurement that could not be written gets no row, though its curve remains on
// the chart.
void PageSpectrometer::_save_measurement(const std::vector<double>& nm,
                                         const std::vector<double>& vals,
                                         const json::Json& summary) {
    const auto named_at = std::chrono::system_clock::now();
    // The clock is read again for the content, as the file's readers expect.
    std::string text = measurement_text(std::chrono::system_clock::now(), summary, nm, vals);
    // Filled by the disk job and read by the callback after it, which is how the row gets from one
    // thread to the other.
    auto saved = std::make_shared<HistoryEntry>();
    // Written by the disk writer, in order with the configuration's saves;
    // a failure comes back to the journal on the UI thread.
    const std::filesystem::path folder = config::HOME() / "measurements";
    write_on_disk(
        "measurement " + format_local_time(named_at, "%Y%m%d-%H%M%S"),
        [folder, named_at, text = std::move(text), saved] {
            const auto path = save_measurement_file(folder, named_at, text);
            // Its history row, read back as a listing reads it.
            *saved = read_history_entry(path);
            try {
                config::log("замер сохранён: " + path.string(), "info");
            } catch (const std::exception&) {
                // The file is there; only the log line about it is lost.
            }
            // The callback takes an empty text as success.
            return std::string();
        },
        this,
        [this, saved, live = live_](const std::string& error) {
            if (!error.empty()) {
                hub_->log(QStringLiteral("замер не сохранён: ") + qs(error), QStringLiteral("bad"));
                return;
            }
            // live was captured when the save was queued; if another measurement has arrived
            // since, _on_saved sees that the two differ.
            _on_saved(*saved, live);
        });
}

// --- settings of the screen -------------------------------------------

void PageSpectrometer::_save_range_mode(int index) {
    // An index without data, such as -1 for no selection, gives an empty string and falls back to
    // "auto".
    const QString preset = range_list_->itemData(index).toString();
    const std::string mode = preset.isEmpty() ? "auto" : preset.toStdString();
    config::set_value(cfg_, "chart", "range", mode);
    // The view follows only after the save is reported as done.
    save_config(hub_, cfg_, this, [this, mode](bool saved) {
        if (saved)
            view_->set_range_mode(mode);
    });
}

void PageSpectrometer::_save_spec_name() {
    // Surrounding spaces are cut before saving. An empty name is valid and means none;
    // spectrometer_snapshot reports it as null.
    const QString name = name_edit_->text().trimmed();
    config::set_value(cfg_, "spectrometer", "name", name.toStdString());
    save_config(hub_, cfg_, this, [this, name](bool saved) {
        if (!saved)
            return;
        hub_->log(name.isEmpty() ? QStringLiteral("имя спектрометра сохранено (пустое)")
                                 : QStringLiteral("имя спектрометра сохранено: ") + name,
                  QStringLiteral("ok"));
        // The name is not part of _snap. Publishing the unchanged state again prompts listeners,
        // who find the new name through spectrometer_snapshot.
        _emit_snap();
    });
}

// The result has the same five keys whether or not a device is connected, with null for what is
// unknown. Events, spectra and errors cannot appear, since _snap holds state fields only; the name
// is read from the configuration at each call.
Record PageSpectrometer::spectrometer_snapshot() const {
    Record snap = Record::object();
    snap["connected"] = record_flag(_snap, "connected");
    snap["port"] = _snap.value("port", Record());
    snap["model"] = _snap.value("model", Record());
    snap["range_nm"] = _snap.value("range_nm", Record());
    const std::string name = config::get_string(cfg_, "spectrometer", "name");
    snap["name"] = name.empty() ? Record() : Record(name);
    return snap;
}

}  // namespace tavrelo
