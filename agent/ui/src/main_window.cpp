/*
 * Builds the agent's main window and wires it together: the constructor loads the settings, puts
 * one MQTT link on a shared AppState hub, builds the screens around that hub and sets up the tray
 * icon. Afterwards log lines emitted on the hub go to the daily log, and records from the hub or
 * the link repaint the status bar's dots. The constructor's steps depend on their order, since a
 * signal emitted before its connection is lost. Autoconnect starts from a timer, at launch or once
 * a late keyring password is adopted. Closing hides the window while a tray can bring it back,
 * unless quitting_ is set.
 */
#include "tavrelo/ui/main_window.hpp"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "service_check/address_rules.hpp"
#include "service_check/service_check.hpp"
#include "tavrelo/handover.hpp"
#include "tavrelo/metrics/metrics.hpp"
#include "tavrelo/mqtt_link/mqtt_link.hpp"
#include "tavrelo/mqtt_link/outbox.hpp"
#include "tavrelo/ui/config_save.hpp"
#include "tavrelo/ui/icons.hpp"
#include "tavrelo/ui/pages/page_artnet.hpp"
#include "tavrelo/ui/pages/page_service.hpp"
#include "tavrelo/ui/pages/page_settings.hpp"
#include "tavrelo/ui/pages/page_spectrometer.hpp"
#include "tavrelo/ui/pages/page_status.hpp"
#include "tavrelo/ui/pages/row.hpp"
#include "tavrelo/ui/widgets/plain_text.hpp"

namespace tavrelo {
namespace {

constexpr int kNavigationWidth = 190;
// Counted from the timer's start to the call of _autoconnect(), both at launch and after a late
// password.
constexpr int kAutoconnectDelayMs = 1200;
constexpr QSize kInitialSize(980, 640);

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(qs(std::string(config::APP_NAME) + " v" + config::APP_VERSION));
    resize(kInitialSize);
    cfg_ = config::load();
    hub_ = new AppState(this);
    // The one MQTT link, on the hub before any screen is built, so that the
    // Service screen finds it there.
    link_ = new MqttLink(this);
    // Spectra and typed events wait there for the broker across outages and
    // restarts; one agent holds the home, so one link owns the folder.
    link_->enable_outbox(config::HOME() / "outbox");
    hub_->link = link_;

    auto* central = new QWidget(this);
    auto* row = new QHBoxLayout(central);
    row->addWidget(_build_navigation());
    _build_screens();
    // Button i opens stack page i, so NAV must list the screens in the order in which
    // _build_screens() adds them.
    for (int i = 0; i < static_cast<int>(nav_buttons_.size()); ++i) {
        connect(nav_buttons_[static_cast<std::size_t>(i)], &QPushButton::clicked, this,
                [this, i] { _select(i); });
    }
    _select(0);
    row->addWidget(stack_, 1);
    setCentralWidget(central);

    _build_status_bar();
    // Connected after the screens are built, so a record they emit during construction does not
    // reach the status bar; a label keeps its starting text until a later record changes it.
    _subscribe_status_bar();
    _wire_site();
    // The colour tables are built on first use (about 1 ms, bench_first_summary):
    // on a worker now, so that no measurement's summary builds them.
    run_in_background(
        this,
        [] {
            metrics::warm_up();
            return true;
        },
        [](Outcome<bool>) {});
    // Has to come before the log() calls below: AppState::log() only emits, so a line logged
    // before this connection never gets into the daily log. What config::load() found out about
    // the file is therefore reported further down, not where cfg_ is filled.
    connect(hub_, &AppState::logLine, this, &write_daily_log);
    _build_tray();
    hub_->log(QStringLiteral("агент запущен"), QStringLiteral("ok"));
    _report_outbox_findings();
    if (config::password_kept_in_file()) {
        hub_->log(QStringLiteral("пароль брокера остался в agent.json: хранилище ключей недоступно"),
                  QStringLiteral("bad"));
    }
    // The two-argument arg() below fills %1 and %2 in one pass, so a "%2" that happens to stand in
    // the reason's text is left alone; two chained calls would replace it.
    if (const std::string why = config::config_unreadable(); !why.empty()) {
        hub_->log(QStringLiteral("agent.json не читается (%1) — работаю с настройками по "
                                 "умолчанию, файл не заменяю; верните права на него "
                                 "(sudo chown $USER %2) и перезапустите агент")
                      .arg(qs(why), qs(config::CONFIG_PATH().string())),
                  QStringLiteral("bad"));
    }
    if (config::config_was_damaged()) {
        const std::filesystem::path copy = config::damaged_config_copy();
        hub_->log(QStringLiteral("agent.json повреждён — взяты настройки по умолчанию") +
                      (copy.empty() ? QStringLiteral(", копию сохранить не удалось")
                                    : QStringLiteral(", прежний файл: ") + qs(copy.string())),
                  QStringLiteral("bad"));
    }
    autoconnect_retry_ = new QTimer(this);
    autoconnect_retry_->setSingleShot(true);
    connect(autoconnect_retry_, &QTimer::timeout, this, &MainWindow::_autoconnect);
    if (config::get_bool(cfg_, "app", "autoconnect_service") &&
        !config::get_string(cfg_, "service", "mqtt_pass").empty()) {
        // Set before the timer fires, so that a password arriving during the delay does not make
        // _adopt_late_password() start the countdown again. With an empty password neither flag
        // nor timer is touched, and the late password can still start the attempt.
        autoconnect_active_ = true;
        autoconnect_retry_->start(kAutoconnectDelayMs);
    }
    // A keyring that asked its owner to unlock it at start gives the
    // password when they answer, however late.
    handover_detail::ensure_ui_gate();
    // The callback only posts. The window is checked and used inside the posted step, on the UI
    // thread, because it may be gone by the time the keyring's owner answers.
    config::on_late_password([self = QPointer<MainWindow>(this)](const std::string& password) {
        handover_detail::post_to_ui([self, password] {
            if (self)
                self->_adopt_late_password(password);
        });
    });
}

void MainWindow::_report_outbox_findings() {
    const mqtt::OutboxFindings* found = link_->outbox_findings();
    // Null findings and an empty list of damaged records both mean there is nothing to tell, and
    // no line is logged.
    if (found == nullptr || found->damaged.empty())
        return;
    QStringList names;
    // File names come from the disk, so control characters in them are turned into visible escapes
    // before they enter the log line.
    for (const std::string& name : found->damaged)
        names << outside_text(name);
    hub_->log(QStringLiteral("очередь событий для сервиса: повреждённые записи отложены в "
                             "outbox/damaged и не будут отправлены: %1")
                  .arg(names.join(QStringLiteral(", "))),
              QStringLiteral("bad"));
}

// Takes the keyring's password only while the settings hold none and the Service screen accepts
// it. The settings are asked first, so with a password already there the screen is not touched.
// The password goes into cfg_ in memory; no save is requested here.
void MainWindow::_adopt_late_password(const std::string& password) {
    if (!config::get_string(cfg_, "service", "mqtt_pass").empty() ||
        !page_service_->adopt_password(qs(password)))
        return;  // the operator's own password holds
    config::set_value(cfg_, "service", "mqtt_pass", password);
    hub_->log(QStringLiteral("пароль брокера получен из хранилища ключей"), QStringLiteral("ok"));
    // Starts an attempt only when autoconnect is on, none is under way and the link is down, so a
    // late password neither doubles a pending attempt nor disturbs a working connection.
    if (config::get_bool(cfg_, "app", "autoconnect_service") && !autoconnect_active_ && !link_up_) {
        autoconnect_active_ = true;
        autoconnect_retry_->start(kAutoconnectDelayMs);
    }
}

QWidget* MainWindow::_build_navigation() {
    auto* column = new QWidget(this);
    auto* layout = new QVBoxLayout(column);
    for (const NavEntry& entry : NAV) {
        auto* button = new QPushButton(QString::fromUtf8(entry.title), column);
        // The name is taken before push_back(), so its number equals the button's index: the first
        // is nav_0.
        button->setObjectName(QStringLiteral("nav_%1").arg(nav_buttons_.size()));
        button->setCheckable(true);
        button->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(button);
        nav_buttons_.push_back(button);
    }
    layout->addStretch(1);
    auto* version =
        plain_label(QStringLiteral("v") + QString::fromUtf8(config::APP_VERSION), column);
    version->setAlignment(Qt::AlignCenter);
    layout->addWidget(version);
    column->setFixedWidth(kNavigationWidth);
    return column;
}

void MainWindow::_build_screens() {
    // In navigation order, each added as soon as it is built: a screen
    // hears what the screens after it emit while they are built (the
    // Status screen hears the Art-Net screen's first record).
    stack_ = new QStackedWidget(this);
    stack_->setObjectName(QStringLiteral("stack"));
    auto* status = new PageStatus(hub_);
    stack_->addWidget(status);
    page_spectrometer_ = new PageSpectrometer(hub_, cfg_);
    stack_->addWidget(page_spectrometer_);
    page_artnet_ = new PageArtNet(hub_, cfg_);
    stack_->addWidget(page_artnet_);
    // The stream's own count, not the last record's: stream ticks send none.
    status->set_packet_count([artnet = QPointer<PageArtNet>(page_artnet_)] {
        // Once the Art-Net screen is destroyed the QPointer is null and the count reads zero,
        // where a raw pointer would dangle.
        return artnet ? artnet->stream().sent() : std::uint64_t{0};
    });
    page_service_ = new PageService(hub_, cfg_);
    stack_->addWidget(page_service_);
    stack_->addWidget(new PageSettings(hub_, cfg_));
}

void MainWindow::_select(int index) {
    // A click on a checkable button toggles it, so clicking the current screen's button would
    // leave it unchecked; setting every button from the index puts it back and clears the others.
    for (std::size_t i = 0; i < nav_buttons_.size(); ++i) {
        nav_buttons_[i]->setChecked(static_cast<int>(i) == index);
    }
    stack_->setCurrentIndex(index);
}

void MainWindow::_dot(QLabel* label, bool ok, const QString& text) {
    label->setText((ok ? QStringLiteral("🟢 ") : QStringLiteral("🔴 ")) + text);
}

// The labels start with a neutral "●", neither green nor red, until a record arrives and _dot()
// replaces the whole text.
void MainWindow::_build_status_bar() {
    service_label_ = plain_label(QStringLiteral("● сервис"));
    service_label_->setObjectName(QStringLiteral("status_service"));
    spectrometer_label_ = plain_label(QStringLiteral("● спектрометр"));
    artnet_label_ = plain_label(QStringLiteral("● Art-Net: только ручные отправки"));
    link_label_ = plain_label(QStringLiteral("● площадка"));
    spectrometer_label_->setObjectName(QStringLiteral("status_spectrometer"));
    artnet_label_->setObjectName(QStringLiteral("status_artnet"));
    link_label_->setObjectName(QStringLiteral("status_link"));
    // Widgets added this way sit on the left and can be covered by a temporary status message; the
    // permanent one below stays visible on the right.
    for (QLabel* label : {service_label_, spectrometer_label_, artnet_label_, link_label_}) {
        statusBar()->addWidget(label);
    }
    statusBar()->addPermanentWidget(
        plain_label(QStringLiteral("HPCS-330Pro · Art-Net 4 · MQTT TLS")));
}

void MainWindow::_subscribe_status_bar() {
    connect(link_, &MqttLink::statusChanged, this, [this](const Record& record) {
        if (record_flag(record, "connected")) {
            _dot(link_label_, true, QStringLiteral("площадка: связь"));
        } else {
            _dot(link_label_, false, QStringLiteral("площадка: нет связи"));
        }
    });
    connect(hub_, &AppState::serviceChanged, this, [this](const Record& record) {
        _dot(service_label_, record_flag(record, "connected"), QStringLiteral("сервис"));
    });
    connect(hub_, &AppState::spectrometerChanged, this, [this](const Record& record) {
        // A "measured" record leaves the dot as it was; other records set it from "connected". The
        // is_object() checks keep the iterator from being read when the record is not an object.
        const auto event = record.is_object() ? record.find("event") : record.end();
        if (record.is_object() && event != record.end() && *event == "measured")
            return;
        _dot(spectrometer_label_, record_flag(record, "connected"), QStringLiteral("спектрометр"));
    });
    connect(hub_, &AppState::artnetChanged, this, [this](const Record& record) {
        // get<std::string>() throws on a value of another type, so a missing or non-string "flow"
        // gives an empty text after "Art-Net: ", while the dot still follows "running".
        const auto flow = record.is_object() ? record.find("flow") : record.end();
        const QString flow_text = record.is_object() && flow != record.end() && flow->is_string()
                                      ? outside_text(flow->get<std::string>())
                                      : QString();
        _dot(artnet_label_, record_flag(record, "running"),
             QStringLiteral("Art-Net: ") + flow_text);
    });
}

void MainWindow::_build_tray() {
    const QIcon found = app_icon();
    const QIcon icon = found.isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon) : found;
    tray_ = new QSystemTrayIcon(icon, this);
    // setContextMenu() does not take ownership of the menu, so the window as parent is what
    // deletes it.
    auto* menu = new QMenu(this);
    connect(menu->addAction(QStringLiteral("Показать окно")), &QAction::triggered, this,
            &QWidget::showNormal);
    // Signal to signal: the menu item makes the hub emit blackoutRequested itself, so it works
    // with the window hidden.
    connect(menu->addAction(QStringLiteral("Blackout")), &QAction::triggered, hub_,
            &AppState::blackoutRequested);
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Выход")), &QAction::triggered, this,
            &MainWindow::_really_quit);
    tray_->setContextMenu(menu);
    tray_->setToolTip(QString::fromUtf8(config::APP_NAME));
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::DoubleClick)
                    showNormal();
            });
    tray_->show();
}

bool MainWindow::closes_to_tray() const {
    // QSystemTrayIcon reports itself visible after show() even where no
    // tray host exists; only an available tray can bring the window back.
    return config::get_bool(cfg_, "app", "minimize_to_tray") && tray_ != nullptr &&
           tray_->isVisible() && QSystemTrayIcon::isSystemTrayAvailable() && !quitting_;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // An ignored close event leaves the window alive, only hidden, and the agent goes on working.
    // Without a usable tray the close is accepted, since nothing could show the window again.
    if (closes_to_tray()) {
        hide();
        event->ignore();
        hub_->log(QStringLiteral("окно свернуто в трей (выход — через меню трея)"),
                  QStringLiteral("info"));
        return;
    }
    event->accept();
}

void MainWindow::show_on_request() {
    // showNormal() brings back a hidden or minimised window but may leave it behind others, hence
    // raise() and activateWindow(). It also ends a maximised state.
    showNormal();
    raise();
    activateWindow();
    hub_->log(QStringLiteral("агент запущен повторно — показано окно этого агента"),
              QStringLiteral("info"));
}

void MainWindow::_really_quit() {
    // Must be set before close(), which runs closeEvent() at once: closes_to_tray() would
    // otherwise still be true and "Выход" would just hide the window.
    quitting_ = true;
    close();
}

}  // namespace tavrelo
