// The site wiring of the main window: the link's commands to the screens
// and their outcomes back to the service, the spectra and the agent
// snapshot the service receives, the automatic connect with its back-off,
// and the journal lines of the link's ups and downs.
#include <QScopeGuard>

#include <algorithm>

#include "service_check/address_rules.hpp"
#include "service_check/service_check.hpp"
#include "tavrelo/handover.hpp"
#include "tavrelo/metrics/metrics.hpp"
#include "tavrelo/mqtt_link/mqtt_link.hpp"
#include "tavrelo/ui/main_window.hpp"
#include "tavrelo/ui/pages/page_artnet.hpp"
#include "tavrelo/ui/pages/page_spectrometer.hpp"
#include "tavrelo/ui/pages/page_service.hpp"
#include "tavrelo/ui/pages/row.hpp"
#include "tavrelo/ui/pages/series_window.hpp"
#include "series/plan.hpp"
#include "tavrelo/spectrometer_dev/spectrometer.hpp"
#include <QLabel>
#include <QStatusBar>
#include "tavrelo/ui/widgets/plain_text.hpp"

namespace tavrelo {
namespace {

// The link's own back-off, so that both sides of an outage pace alike.
constexpr int kAutoconnectFirstRetryS = 1;
constexpr int kAutoconnectMaxRetryS = 60;
constexpr char kLinkLostDetail[] = "соединение потеряно, восстановление…";
constexpr char kLinkClosedDetail[] = "отключён";
constexpr char kRefusedPrefix[] = "брокер отказал";

}  // namespace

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
    connect(link_, &MqttLink::outboxStoreFailing, this, [this](const QString& error) {
        hub_->log(QStringLiteral("очередь событий для сервиса не записывается на диск (%1) — "
                                 "события держатся в памяти и уходят как обычно, запись "
                                 "повторяется; до её успеха выход агента их потеряет")
                      .arg(outside_text(error.toStdString())),
                  QStringLiteral("bad"));
    });
    connect(link_, &MqttLink::outboxStoreRecovered, this, [this] {
        hub_->log(QStringLiteral("очередь событий для сервиса снова записывается на диск — "
                                 "все события сохранены"),
                  QStringLiteral("ok"));
    });
    // A connect or disconnect by hand always wins over the automatic one.
    connect(hub_, &AppState::linkTakenByHand, this, &MainWindow::_stop_autoconnect);
    link_->snapshot_provider = [this] { return _agent_snapshot(); };
    connect(hub_, &AppState::spectrometerChanged, this, &MainWindow::_on_spec_for_link);
    connect(page_spectrometer_, &PageSpectrometer::measureSettled, this,
            &MainWindow::_on_measure_settled);
    connect(page_spectrometer_, &PageSpectrometer::seriesRequested, this,
            &MainWindow::_open_series);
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
        if (_refused_for_series(type))
            continue;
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

bool MainWindow::_refused_for_series(const QString& type) {
    if (series_window_ == nullptr || !series_window_->running())
        return false;
    static const QStringList kDriving = {QStringLiteral("measure"), QStringLiteral("set_levels"),
                                         QStringLiteral("fade"), QStringLiteral("blackout")};
    if (!kDriving.contains(type))
        return false;
    const QString why = QStringLiteral("серия замеров идёт: ") + series_window_->series_name();
    link_->publish_evt_type(type, why);
    hub_->log(QStringLiteral("команда с сервера «%1» отклонена: %2").arg(type, why),
              QStringLiteral("bad"));
    return true;
}

SeriesWindow* MainWindow::_open_series() {
    if (series_window_ == nullptr) {
        SeriesWindow::Site site;
        site.hub = hub_;
        site.link = link_;
        site.stream = &page_artnet_->stream();
        site.spectrometer = [page = page_spectrometer_]() -> std::shared_ptr<Spectrometer> {
            return page->spec().connected() ? page->spectrometer() : nullptr;
        };
        site.artnet = [this] {
            series::ArtNetTarget target;
            target.host = page_artnet_->stream().host();
            target.port = static_cast<int>(page_artnet_->stream().port());
            target.universe = static_cast<int>(config::get_int(cfg_, "artnet", "universe"));
            return target;
        };
        site.device = [this] {
            const Record snap = page_spectrometer_->spectrometer_snapshot();
            return std::pair{record_text(snap, "model"), config::get_string(cfg_, "spectrometer",
                                                                             "name")};
        };
        site.parent = config::HOME() / "series";
        series_window_ = new SeriesWindow(std::move(site), this);
        connect(series_window_, &SeriesWindow::runningChanged, this,
                &MainWindow::_series_running);
        connect(series_window_, &SeriesWindow::stepChanged, this, [this](const QString& step) {
            if (series_label_ != nullptr)
                series_label_->setText(QStringLiteral("серия: ") + step);
        });
        connect(series_window_, &SeriesWindow::ended, this, [this](const QString& status) {
            link_->publish_evt_type(QStringLiteral("series"), QStringLiteral("серия: ") + status);
        });
    }
    series_window_->show();
    series_window_->raise();
    series_window_->activateWindow();
    return series_window_;
}

void MainWindow::_series_running(bool running) {
    page_artnet_->set_series_running(running);
    page_spectrometer_->set_series_running(running);
    // Made only while a series runs: the status bar is as it always was
    // otherwise.
    if (running && series_label_ == nullptr) {
        series_label_ = plain_label(QStringLiteral("серия: начата"));
        series_label_->setObjectName(QStringLiteral("status_series"));
        statusBar()->addWidget(series_label_);
    } else if (!running && series_label_ != nullptr) {
        // At once, not later: the bar is as it was the moment the series
        // ends (the signal comes from the series window, not the label).
        statusBar()->removeWidget(series_label_);
        delete series_label_;
        series_label_ = nullptr;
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
    std::uint64_t ticket = 0;
    const MeasureStart start = page_spectrometer_->_measure(&ticket);
    if (start == MeasureStart::Refused)
        link_->publish_evt_type(QStringLiteral("measure"), PageSpectrometer::refused_text());
    else if (start == MeasureStart::Started)
        remote_measurements_.insert(ticket);
}

// The service was told "ok" for its measure: a measurement that then fails,
// whichever way (an error of the device, the device gone), is told too, or
// the lab would wait for a spectrum forever.
void MainWindow::_on_measure_settled(std::uint64_t ticket, const QString& failure) {
    if (remote_measurements_.erase(ticket) == 0 || failure.isEmpty())
        return;
    link_->publish_evt_type(QStringLiteral("measure"), QStringLiteral("замер не удался: ") + failure);
}

void MainWindow::_on_spec_for_link(const Record& record) {
    if (record_text(record, "event") != "measured") {
        link_->publish_snapshot_now();
        return;
    }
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

}  // namespace tavrelo
