#pragma once
// The main window: navigation on the left, the five screens in a stack, the
// status bar with its four dots, and the tray with close-to-tray. It owns
// the configuration tree, the hub, the screens and the tray for the run.
#include <QMainWindow>
#include <QPointer>
#include <vector>

#include "tavrelo/config/config.hpp"
#include "tavrelo/ui/app_state.hpp"

class QLabel;
class QPushButton;
class QStackedWidget;
class QSystemTrayIcon;

namespace tavrelo {

class MqttLink;
class PageSpectrometer;
class PageArtNet;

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
    void _route_command(const Record& command);
    void _remote_measure();
    void _on_spec_for_link(const Record& record);
    Record _agent_snapshot() const;
    // Once, 1200 ms after start, when the operator asked for it and a broker
    // password is stored.
    void _autoconnect();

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

    config::Json cfg_;
    AppState* hub_ = nullptr;
    MqttLink* link_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    std::vector<QPushButton*> nav_buttons_;
    PageSpectrometer* page_spectrometer_ = nullptr;
    PageArtNet* page_artnet_ = nullptr;
    QLabel* service_label_ = nullptr;
    QLabel* spectrometer_label_ = nullptr;
    QLabel* artnet_label_ = nullptr;
    QLabel* link_label_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    bool quitting_ = false;
};

}  // namespace tavrelo
