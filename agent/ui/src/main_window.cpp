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
constexpr int kAutoconnectDelayMs = 1200;
// The link's own back-off, so that both sides of an outage pace alike.
constexpr int kAutoconnectFirstRetryS = 1;
constexpr int kAutoconnectMaxRetryS = 60;
constexpr char kLinkLostDetail[] = "соединение потеряно, восстановление…";
constexpr char kLinkClosedDetail[] = "отключён";
constexpr char kRefusedPrefix[] = "брокер отказал";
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
    for (int i = 0; i < static_cast<int>(nav_buttons_.size()); ++i) {
        connect(nav_buttons_[static_cast<std::size_t>(i)], &QPushButton::clicked, this,
                [this, i] { _select(i); });
    }
    _select(0);
    row->addWidget(stack_, 1);
    setCentralWidget(central);

    _build_status_bar();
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
    connect(hub_, &AppState::logLine, this, &write_daily_log);
    _build_tray();
    hub_->log(QStringLiteral("агент запущен"), QStringLiteral("ok"));
    if (config::password_kept_in_file()) {
        hub_->log(QStringLiteral("пароль брокера остался в agent.json: хранилище ключей недоступно"),
                  QStringLiteral("bad"));
    }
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
        autoconnect_active_ = true;
        autoconnect_retry_->start(kAutoconnectDelayMs);
    }
    // A keyring that asked its owner to unlock it at start gives the
    // password when they answer, however late.
    handover_detail::ensure_ui_gate();
    config::on_late_password([self = QPointer<MainWindow>(this)](const std::string& password) {
        handover_detail::post_to_ui([self, password] {
            if (self)
                self->_adopt_late_password(password);
        });
    });
}

void MainWindow::_adopt_late_password(const std::string& password) {
    if (!config::get_string(cfg_, "service", "mqtt_pass").empty() ||
        !page_service_->adopt_password(qs(password)))
        return;  // the operator's own password holds
    config::set_value(cfg_, "service", "mqtt_pass", password);
    hub_->log(QStringLiteral("пароль брокера получен из хранилища ключей"), QStringLiteral("ok"));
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
        return artnet ? artnet->stream().sent() : std::uint64_t{0};
    });
    page_service_ = new PageService(hub_, cfg_);
    stack_->addWidget(page_service_);
    stack_->addWidget(new PageSettings(hub_, cfg_));
}

void MainWindow::_select(int index) {
    for (std::size_t i = 0; i < nav_buttons_.size(); ++i) {
        nav_buttons_[i]->setChecked(static_cast<int>(i) == index);
    }
    stack_->setCurrentIndex(index);
}

void MainWindow::_dot(QLabel* label, bool ok, const QString& text) {
    label->setText((ok ? QStringLiteral("🟢 ") : QStringLiteral("🔴 ")) + text);
}

void MainWindow::_build_status_bar() {
    service_label_ = plain_label(QStringLiteral("● сервис"));
    service_label_->setObjectName(QStringLiteral("status_service"));
    spectrometer_label_ = plain_label(QStringLiteral("● спектрометр"));
    artnet_label_ = plain_label(QStringLiteral("● Art-Net: только ручные отправки"));
    link_label_ = plain_label(QStringLiteral("● площадка"));
    spectrometer_label_->setObjectName(QStringLiteral("status_spectrometer"));
    artnet_label_->setObjectName(QStringLiteral("status_artnet"));
    link_label_->setObjectName(QStringLiteral("status_link"));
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
        const auto event = record.is_object() ? record.find("event") : record.end();
        if (record.is_object() && event != record.end() && *event == "measured")
            return;
        _dot(spectrometer_label_, record_flag(record, "connected"), QStringLiteral("спектрометр"));
    });
    connect(hub_, &AppState::artnetChanged, this, [this](const Record& record) {
        const auto flow = record.is_object() ? record.find("flow") : record.end();
        const QString flow_text = record.is_object() && flow != record.end() && flow->is_string()
                                      ? outside_text(flow->get<std::string>())
                                      : QString();
        _dot(artnet_label_, record_flag(record, "running"),
             QStringLiteral("Art-Net: ") + flow_text);
    });
}

void MainWindow::_wire_site() {
    connect(link_, &MqttLink::command, this, &MainWindow::_route_command);
    // Lighting goes into the stream on the link's thread as it arrives,
    // whatever the window is busy with (bench_remote_burst: the lag behind
    // the service was up to 430 ms while screens were switched on a loaded
    // PC). The link is made before the screens, so it is destroyed (and its
    // thread joined) before the stream it feeds.
    link_->set_command_taker([lighting = &page_artnet_->remote_lighting()](const Record& command) {
        return lighting->take(command);
    });
    connect(page_artnet_, &PageArtNet::remoteReport, link_,
            [this](const QString& type, const QString& detail) {
                link_->publish_evt_type(type, detail);
            });
    connect(link_, &MqttLink::statusChanged, this, &MainWindow::_journal_link);
    connect(link_, &MqttLink::outboxDropped, this, [this](int count) {
        hub_->log(QStringLiteral("очередь событий для сервиса переполнена — отброшено "
                                 "самых старых: %1")
                      .arg(count),
                  QStringLiteral("bad"));
    });
    // A connect or disconnect by hand always wins over the automatic one.
    connect(hub_, &AppState::linkTakenByHand, this, &MainWindow::_stop_autoconnect);
    link_->snapshot_provider = [this] { return _agent_snapshot(); };
    connect(hub_, &AppState::spectrometerChanged, this, &MainWindow::_on_spec_for_link);
    connect(hub_, &AppState::artnetChanged, link_, &MqttLink::publish_snapshot_now);
}

void MainWindow::_route_command(const Record& command) {
    waiting_commands_.push_back(command);
    if (waiting_commands_.size() == 1)
        QMetaObject::invokeMethod(this, &MainWindow::_run_waiting_commands, Qt::QueuedConnection);
}

void MainWindow::_run_waiting_commands() {
    const std::vector<Record> waiting = std::move(waiting_commands_);
    waiting_commands_.clear();
    // Carried out below, in order: the link's thread may take lighting
    // commands again once these are done.
    const QScopeGuard handed_back(
        [this, count = waiting.size()] { page_artnet_->remote_lighting().handed_back(count); });
    // Each was acknowledged on arrival; one a newer one made pointless is
    // not carried out, which is what the service asked for by sending the
    // newer one.
    const std::vector<bool> pointless = artnet_out::superseded(waiting);
    int left_out = 0;
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        if (pointless[i]) {
            ++left_out;
            continue;
        }
        const Record& command = waiting[i];
        const QString type = qs(record_text(command, "type"));
        if (type == QStringLiteral("measure")) {
            _remote_measure();
            continue;
        }
        // A lighting command the tester does not carry out is reported to
        // the service as such.
        const RemoteOutcome outcome = page_artnet_->_on_remote_command(command);
        if (outcome.kind != RemoteOutcome::Kind::Done)
            link_->publish_evt_type(type, outcome.detail);
    }
    if (left_out > 0) {
        hub_->log(
            QStringLiteral("с сервера: команд света, заменённых более новыми до исполнения: %1")
                .arg(left_out),
            QStringLiteral("info"));
    }
}

void MainWindow::_remote_measure() {
    if (!page_spectrometer_->spec().connected()) {
        link_->publish_evt_type(QStringLiteral("measure"), QStringLiteral("спектрометр не подключён"));
        hub_->log(QStringLiteral("с сервера просили замер, но спектрометр не подключён"),
                  QStringLiteral("bad"));
        return;
    }
    hub_->log(QStringLiteral("с сервера: команда ЗАМЕР"), QStringLiteral("cmd"));
    const MeasureStart start = page_spectrometer_->_measure();
    if (start == MeasureStart::Refused)
        link_->publish_evt_type(QStringLiteral("measure"), PageSpectrometer::refused_text());
    else if (start == MeasureStart::Started)
        remote_measure_pending_ = true;
}

void MainWindow::_on_spec_for_link(const Record& record) {
    // The service was told "ok" for its measure: a measurement that then
    // fails is told too, or the lab would wait for a spectrum forever.
    const std::string error = record_text(record, "error");
    if (remote_measure_pending_ && !error.empty()) {
        remote_measure_pending_ = false;
        link_->publish_evt_type(QStringLiteral("measure"),
                                QStringLiteral("замер не удался: ") + qs(error));
    }
    if (record_text(record, "event") != "measured") {
        link_->publish_snapshot_now();
        return;
    }
    remote_measure_pending_ = false;
    const std::vector<double> nm = record_numbers(record, "nm");
    const std::vector<double> vals = record_numbers(record, "vals");
    link_->publish_spectrum(nm, vals, metrics::to_json(metrics::describe(nm, vals)));
}

Record MainWindow::_agent_snapshot() const {
    Record snapshot = Record::object();
    snapshot["spectrometer"] = page_spectrometer_->spectrometer_snapshot();
    snapshot["artnet"] = page_artnet_->artnet_snapshot();
    snapshot["capabilities"] = Record::array({"measure", "artnet"});
    return snapshot;
}

void MainWindow::_autoconnect() {
    if (!autoconnect_active_)
        return;
    const std::string address = config::get_string(cfg_, "service", "address");
    // The CA download may take its whole time-out against a silent service:
    // on a worker, like the Service screen's connect.
    run_in_background(
        this,
        [address, home = config::HOME()] {
            const auto ca = ensure_ca(address, home);
            return ca ? ca->string() : std::string();
        },
        [this, address](Outcome<std::string> outcome) {
            if (!autoconnect_active_)
                return;  // the operator took the link meanwhile
            if (!outcome.ok() || outcome.value->empty()) {
                _autoconnect_failed(
                    QStringLiteral("автоподключение: ca.crt недоступен — подключитесь вручную"));
                return;
            }
            const std::string code = config::get_string(cfg_, "service", "pairing");
            link_->set_ca_renewer(
                [address, home = config::HOME()] { return renew_ca(address, home); });
            link_->connect_broker_async(
                qs(broker_host(address)),
                static_cast<int>(config::get_int(cfg_, "service", "mqtt_port")),
                qs(config::get_string(cfg_, "service", "mqtt_user")),
                qs(config::get_string(cfg_, "service", "mqtt_pass")),
                code.empty() ? QStringLiteral("agent") : qs(code), qs(*outcome.value),
                QString::fromUtf8(config::APP_VERSION), [this](MqttLink::ConnectResult result) {
                    if (result == MqttLink::ConnectResult::Superseded)
                        return;  // a connect or disconnect by hand came first
                    if (result == MqttLink::ConnectResult::Connected) {
                        _stop_autoconnect();
                        hub_->log(QStringLiteral("автоподключение к площадке…"), QStringLiteral("ok"));
                        return;
                    }
                    // The link's own status record holds the reason.
                    _autoconnect_failed(QStringLiteral("автоподключение: ") + link_detail_ +
                                        QStringLiteral(" — агент повторяет попытки сам"));
                });
        });
}

void MainWindow::_autoconnect_failed(const QString& line) {
    // One line when it starts failing and one for each new reason, not one
    // per attempt: an outage of a night would bury the journal.
    if (line != autoconnect_reason_) {
        autoconnect_reason_ = line;
        hub_->log(line, QStringLiteral("bad"));
    }
    autoconnect_retry_->start(autoconnect_delay_s_ * 1000);
    autoconnect_delay_s_ = std::min(autoconnect_delay_s_ * 2, kAutoconnectMaxRetryS);
}

void MainWindow::_stop_autoconnect() {
    autoconnect_active_ = false;
    autoconnect_retry_->stop();
    autoconnect_delay_s_ = kAutoconnectFirstRetryS;
    autoconnect_reason_.clear();
}

void MainWindow::_journal_link(const Record& record) {
    const bool up = record_flag(record, "connected");
    // For journal lines only, which show control characters escaped anyway.
    link_detail_ = qs(record_text(record, "detail"));
    if (up) {
        if (!link_up_ && link_dropped_)
            hub_->log(QStringLiteral("площадка: связь восстановлена — ") + link_detail_,
                      QStringLiteral("ok"));
        link_up_ = true;
        link_dropped_ = false;
        link_down_reason_.clear();
        return;
    }
    if (link_detail_ == QString::fromUtf8(kLinkClosedDetail) || link_detail_.isEmpty()) {
        link_up_ = false;
        link_dropped_ = false;
        link_down_reason_.clear();
        return;
    }
    // A drop, a refusal, or a certificate that no longer verifies: each
    // reason once while the link stays down; the reconnecting record that
    // follows a refusal is no new reason.
    const bool drop = link_up_;
    link_up_ = false;
    if (!drop && !link_dropped_ && !link_detail_.startsWith(QString::fromUtf8(kRefusedPrefix)))
        return;  // a failed connect step: its caller reports it
    if (!drop && link_detail_ == QString::fromUtf8(kLinkLostDetail))
        return;
    link_dropped_ = true;
    if (link_detail_ == link_down_reason_)
        return;
    link_down_reason_ = link_detail_;
    hub_->log((drop ? QStringLiteral("площадка: связь потеряна — ")
                    : QStringLiteral("площадка: ")) +
                  link_detail_,
              QStringLiteral("bad"));
}

void MainWindow::_build_tray() {
    const QIcon found = app_icon();
    const QIcon icon = found.isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon) : found;
    tray_ = new QSystemTrayIcon(icon, this);
    auto* menu = new QMenu(this);
    connect(menu->addAction(QStringLiteral("Показать окно")), &QAction::triggered, this,
            &QWidget::showNormal);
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
    showNormal();
    raise();
    activateWindow();
    hub_->log(QStringLiteral("агент запущен повторно — показано окно этого агента"),
              QStringLiteral("info"));
}

void MainWindow::_really_quit() {
    quitting_ = true;
    close();
}

}  // namespace tavrelo
