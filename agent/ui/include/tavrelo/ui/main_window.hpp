#pragma once
// The main window: navigation on the left, the five screens in a stack, the
// status bar with its four dots, and the tray with close-to-tray. It owns
// the configuration tree, the hub, the screens and the tray for the run.
#include <QMainWindow>
#include <QPointer>

#include <cstdint>
#include <set>
#include <vector>

#include "tavrelo/config/config.hpp"
#include "tavrelo/ui/app_state.hpp"

class QLabel;
class QPushButton;
class QStackedWidget;
class QSystemTrayIcon;
class QTimer;

namespace tavrelo {

class MqttLink;
class PageSpectrometer;
class PageArtNet;
class PageService;
class SeriesWindow;

struct NavEntry {
    const char* title;
};

// Navigation order; the index is the screen's place in the stack.
inline constexpr NavEntry NAV[] = {
    {"Статус"}, {"Спектрометр"}, {"Art-Net тестер"}, {"Сервис"}, {"Настройки"},
};

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit MainWindow(QWidget* parent = nullptr);

    void _select(int index);
    static void _dot(QLabel* label, bool ok, const QString& text);
    void _really_quit();
    // A later start of the agent on the same home asked for the window:
    // back from the tray, raised, and said in the journal.
    void show_on_request();

    // Site wiring: the link's commands to the screens, the screens' news to
    // the link.
    // Commands wait for one turn of the event loop, so that those that
    // arrive together (a burst from the service, a window that was busy)
    // are carried out in order with the pointless ones left out.
    void _route_command(const Record& command);
    void _run_waiting_commands();
    void _remote_measure();
    void _on_spec_for_link(const Record& record);
    void _on_measure_settled(std::uint64_t ticket, const QString& failure);
    Record _agent_snapshot() const;
    // 1200 ms after start, when the operator asked for it and a broker
    // password is stored; a failed attempt is tried again with the link's
    // back-off (1 s doubling to 60 s) until one connects or the operator
    // connects or disconnects by hand. A site whose network comes up after
    // the agent must not stay offline until somebody comes by.
    void _autoconnect();

    // "Серия…": the series window, made on first use, shown and raised.
    SeriesWindow* _open_series();
    SeriesWindow* series_window() const { return series_window_; }

    AppState* hub() const { return hub_; }
    MqttLink* link() const { return link_; }
    config::Json& cfg() { return cfg_; }
    QSystemTrayIcon* tray() const { return tray_; }
    // Whether closing the window would hide it in the tray right now.
    bool closes_to_tray() const;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    QWidget* _build_navigation();
    void _build_screens();
    void _build_status_bar();
    void _subscribe_status_bar();
    void _build_tray();
    void _wire_site();
    void _adopt_late_password(const std::string& password);
    // Damaged entries the outbox set aside at start: one line.
    void _report_outbox_findings();
    void _autoconnect_failed(const QString& line);
    void _stop_autoconnect();
    void _journal_link(const Record& record);
    // While a series runs: the screens and remote commands out of its way,
    // its step in the status bar.
    void _series_running(bool running);
    // A remote command refused because a series runs; true when refused.
    bool _refused_for_series(const QString& type);

    config::Json cfg_;
    AppState* hub_ = nullptr;
    MqttLink* link_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    std::vector<QPushButton*> nav_buttons_;
    PageSpectrometer* page_spectrometer_ = nullptr;
    PageArtNet* page_artnet_ = nullptr;
    PageService* page_service_ = nullptr;
    QLabel* service_label_ = nullptr;
    QLabel* spectrometer_label_ = nullptr;
    QLabel* artnet_label_ = nullptr;
    QLabel* link_label_ = nullptr;
    QLabel* series_label_ = nullptr;  // only while a series runs
    SeriesWindow* series_window_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    bool quitting_ = false;
    // The service's measurements under way, by their tickets: each is
    // settled by its own outcome, never by another (a local one).
    std::set<std::uint64_t> remote_measurements_;
    std::vector<Record> waiting_commands_;

    // The automatic connection, while it is still trying.
    bool autoconnect_active_ = false;
    QTimer* autoconnect_retry_ = nullptr;
    int autoconnect_delay_s_ = 1;
    QString autoconnect_reason_;  // the failure last written to the journal
    QString link_detail_;         // the link's latest status detail
    // The link's state as the journal last told it.
    bool link_up_ = false;
    bool link_dropped_ = false;
    QString link_down_reason_;
};

}  // namespace tavrelo
