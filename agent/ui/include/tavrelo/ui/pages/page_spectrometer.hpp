#pragma once
// The Spectrometer screen: the port list, connect and disconnect, the name
// for the service, measurements with their chart, summary and saved file.
// It owns the agent's one spectrometer connection and is the only producer
// of the spectrometer record on the hub.
#include <QWidget>

#include <memory>
#include <vector>

#include "tavrelo/config/config.hpp"
#include "tavrelo/spectrometer_dev/spectrometer.hpp"
#include "tavrelo/ui/app_state.hpp"
#include "tavrelo/handover.hpp"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace tavrelo {

class SpectrumView;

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

    MeasureStart _measure();
    Record spectrometer_snapshot() const;

    void _toggle();
    void _refresh_ports();
    void _probe_tick();

    // The text of a refused measurement request, for the hub and the service.
    static QString refused_text();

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
    void _connect_signals();

    void _on_connected(const std::string& entry, const Outcome<json::Json>& outcome);
    void _apply_disconnected(const QString& message = {}, bool ok = false);
    void _on_lost(const QString& message);
    void _deliver_measure(const Outcome<Measured>& outcome, unsigned connection);
    void _emit_snap(const Record& extra = Record::object());
    void _on_spec(const Record& record);
    void _save_measurement(const std::vector<double>& nm, const std::vector<double>& vals,
                           const json::Json& summary);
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
};

}  // namespace tavrelo
