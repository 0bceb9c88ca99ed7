#pragma once
// The Spectrometer screen: the port list, connect and disconnect, the name
// for the service, measurements with their chart, summary and saved file.
// It owns the agent's one spectrometer connection and is the only producer
// of the spectrometer record on the hub. Below the last measurement, the
// history of every saved one: shown, drawn together, exported.
#include <QPointer>
#include <QString>
#include <QWidget>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tavrelo/config/config.hpp"
#include "tavrelo/handover.hpp"
#include "tavrelo/spectrometer_dev/spectrometer.hpp"
#include "tavrelo/ui/app_state.hpp"
#include "tavrelo/ui/pages/measurement_history.hpp"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace tavrelo {

class AnalysisWindow;
class HistoryList;
class SpectrumView;

// The forms a measurement is exported in.
enum class ExportForm { Csv, Tm27, Png };

// What became of a request to measure.
enum class MeasureStart {
    Started,
    NotConnected,  // nothing was said: there is no device to measure with
    Refused,       // one measurement runs and one waits already
};

class PageSpectrometer : public QWidget {
    Q_OBJECT
  public:
    PageSpectrometer(AppState* hub, config::Json& cfg, QWidget* parent = nullptr);
    ~PageSpectrometer() override;

    // The one connection; the main window asks it whether a device is there.
    Spectrometer& spec() { return *spec_; }
    bool connecting() const { return connecting_; }

    // Starts a measurement; when it started, `ticket` (if given) names it
    // in measureSettled.
    MeasureStart _measure(std::uint64_t* ticket = nullptr);
    Record spectrometer_snapshot() const;

    void _toggle();
    void _refresh_ports();
    void _probe_tick();

    // The text of a refused measurement request, for the hub and the service.
    static QString refused_text();

    void _export(ExportForm form);
    // Opens (or raises) the analysis window of the selected measurement.
    void _analyse();
    void _open_exports();
    // How "Открыть папку" shows a folder; tests put their own.
    using FolderOpener = std::function<bool(const QString& folder)>;
    static void set_folder_opener(FolderOpener opener);
    // Shows `folder` in the desktop's file manager (the opener above).
    static bool open_folder(const QString& folder);
    // The one connection, for a measurement series that measures with it.
    std::shared_ptr<Spectrometer> spectrometer() const { return spec_; }
    // While a series measures, the screen takes no measurement of its own.
    void set_series_running(bool running);

  signals:
    // "Серия…": the operator asks for the series window.
    void seriesRequested();
    // What became of the measurement `ticket`: "" when it measured (its
    // spectrum is on the hub as the "measured" event), else why not
    // (failed, the device went away).
    void measureSettled(std::uint64_t ticket, const QString& failure);

  private:
    // One measurement's outcome: its lists and facts, and the connection it
    // was started on.
    struct Measured {
        SpectrumLists lists;
        unsigned connection = 0;
    };

    QGroupBox* _build_connection();
    QGroupBox* _build_device();
    QGroupBox* _build_last();
    QGroupBox* _build_history();
    void _connect_signals();
    void _connect_history_signals();

    void _on_connected(const std::string& entry, const Outcome<json::Json>& outcome);
    void _apply_disconnected(const QString& message = {}, bool ok = false);
    void _on_lost(const QString& message);
    void _deliver_measure(const Outcome<Measured>& outcome, unsigned connection,
                          std::uint64_t ticket);
    void _emit_snap(const Record& extra = Record::object());
    void _on_spec(const Record& record);
    void _save_measurement(const std::vector<double>& nm, const std::vector<double>& vals,
                           const json::Json& summary);
    void _load_history();
    void _on_history_selected();
    void _on_saved(HistoryEntry entry, const std::shared_ptr<const StoredMeasurement>& live);
    // The measurement of `path` from memory, or none while it is read.
    std::shared_ptr<const StoredMeasurement> _stored(const std::filesystem::path& path);
    void _update_chart();
    void _update_export_buttons();
    void _refuse_check();
    std::string _equipment() const;
    void _save_range_mode(int index);
    void _save_spec_name();
    void _reset_snap();

    AppState* hub_;
    config::Json& cfg_;
    // Shared with the workers: a connect or a measurement still running
    // when the screen goes keeps the connection alive until it ends.
    std::shared_ptr<Spectrometer> spec_;
    Record _snap;
    unsigned connection_ = 0;  // bumped on every connect and disconnect
    bool connecting_ = false;
    int measurements_in_flight_ = 0;
    bool series_running_ = false;
    std::uint64_t last_ticket_ = 0;

    QComboBox* port_list_ = nullptr;
    QPushButton* refresh_button_ = nullptr;
    QPushButton* connect_button_ = nullptr;
    QLabel* state_label_ = nullptr;
    QLineEdit* name_edit_ = nullptr;
    QLabel* model_row_ = nullptr;
    QLabel* port_row_ = nullptr;
    QLabel* last_row_ = nullptr;
    SpectrumView* view_ = nullptr;
    QLabel* summary_label_ = nullptr;
    QPushButton* measure_button_ = nullptr;
    QPushButton* library_button_ = nullptr;
    QComboBox* range_list_ = nullptr;
    QTimer* probe_timer_ = nullptr;

    // The history: the list, the measurements read for the chart (the most
    // recently used few), and the last measurement until it is listed.
    HistoryList* history_ = nullptr;
    QCheckBox* normalise_ = nullptr;
    QLabel* history_hint_ = nullptr;
    QTimer* hint_timer_ = nullptr;
    QPushButton* export_csv_ = nullptr;
    QPushButton* export_tm27_ = nullptr;
    QPushButton* export_png_ = nullptr;
    QPushButton* open_exports_ = nullptr;
    QPushButton* analyse_ = nullptr;
    std::map<std::string, QPointer<AnalysisWindow>> analyses_;
    std::map<std::string, std::shared_ptr<const StoredMeasurement>> stored_;
    std::deque<std::string> stored_order_;
    std::set<std::string> reading_;
    std::shared_ptr<const StoredMeasurement> live_;
    bool live_shown_ = false;
};

}  // namespace tavrelo
