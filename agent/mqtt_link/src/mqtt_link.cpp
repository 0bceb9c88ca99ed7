#include "tavrelo/mqtt_link/mqtt_link.hpp"

#include <QDateTime>
#include <QMetaObject>

#include "mosquitto_session.hpp"
#include "tavrelo/handover.hpp"
#include "tavrelo/json_text.hpp"
#include "tavrelo/mqtt_link/command_check.hpp"
#include "tavrelo/mqtt_link/outbox.hpp"
#include "tavrelo/mqtt_link/payloads.hpp"
#include "tavrelo/write_queue.hpp"

namespace tavrelo {
namespace {

constexpr std::chrono::milliseconds kHeartbeatInterval{10000};
constexpr int kKeepAliveS = 30;
constexpr double kImmediateStatusGapS = 1.0;  // at most one immediate status per second
constexpr int kQos = 1;
constexpr int kMaxPort = 65535;  // TCP port numbers are 16 bits
// The outbox sends one event at a time; while a backlog drains, the next one
// at least this long after the previous acknowledgement: a night's backlog
// must not flood the broker, and 100 events still go out in a few seconds.
constexpr std::chrono::milliseconds kOutboxPace{20};
constexpr std::chrono::milliseconds kOutboxRetry{1000};
// libmosquitto sends an unacknowledged QoS 1 message again after its own
// reconnect, under the same id; the entry waits that long for it before the
// link sends it anew (an outbox must never stall behind a lost message).
constexpr std::chrono::milliseconds kInflightPatience{20000};
// The outbox's failed writes are tried again on the link's back-off.
constexpr std::chrono::seconds kStoreRetryFirst{1};
constexpr std::chrono::seconds kStoreRetryMax{60};

double steady_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::optional<int> parse_port(const QString& text) {
    bool ok = false;
    const int port = text.trimmed().toInt(&ok, 10);
    if (!ok || port < 1 || port > kMaxPort)
        return std::nullopt;
    return port;
}

Record link_status(bool connected, const QString& detail) {
    Record status = Record::object();
    status["connected"] = connected;
    status["detail"] = detail.toStdString();
    return status;
}

}  // namespace

template <typename F>
void MqttLink::_post(std::uint64_t session, F what) {
    QMetaObject::invokeMethod(
        this,
        [this, session, what = std::move(what)]() mutable {
            if (session == session_id_)
                what();
        },
        Qt::QueuedConnection);
}

MqttLink::MqttLink(QObject* parent)
    : QObject(parent),
      inflight_patience_(this),
      drain_timer_(this),
      store_timer_(this),
      heartbeat_(this),
      clock_(steady_seconds) {
    register_record_type();
    drain_timer_.setSingleShot(true);
    connect(&drain_timer_, &QTimer::timeout, this, &MqttLink::_drain);
    inflight_patience_.setSingleShot(true);
    inflight_patience_.setInterval(kInflightPatience);
    connect(&inflight_patience_, &QTimer::timeout, this, [this] {
        // The library did not send it again: the entry goes out anew.
        inflight_mid_.reset();
        _drain();
    });
    store_timer_.setSingleShot(true);
    connect(&store_timer_, &QTimer::timeout, this, &MqttLink::_rewrite_outbox);
    heartbeat_.setInterval(kHeartbeatInterval);
    connect(&heartbeat_, &QTimer::timeout, this, &MqttLink::_publish_online);
    connect(this, &MqttLink::_netUp, this, &MqttLink::_on_net_up);
}

MqttLink::~MqttLink() {
    {
        std::lock_guard lock(alive_->mutex);
        alive_->alive = false;
    }
    // The end of the agent is not a disconnect: the connection just ends, and
    // the broker tells the service through the last will.
    if (session_)
        session_->abandon();
}

void MqttLink::enable_outbox(const std::filesystem::path& dir) {
    outbox_ = std::make_unique<mqtt::Outbox>(
        dir, mqtt::OutboxLimits{},
        [](std::string what, std::function<std::string()> write, mqtt::Outbox::Done done) {
            disk_writer().post(std::move(what), std::move(write), std::move(done));
        },
        // On the writer's thread; the outbox hears it on the UI thread,
        // while the link lives.
        [this, alive = alive_](std::uint64_t sequence, const std::string& error) {
            std::lock_guard lock(alive->mutex);
            if (!alive->alive)
                return;
            QMetaObject::invokeMethod(
                this, [this, sequence, error] { _on_written(sequence, error); },
                Qt::QueuedConnection);
        });
    _drain();
}

std::size_t MqttLink::outbox_size() const {
    return outbox_ ? outbox_->size() : 0;
}

std::size_t MqttLink::outbox_unstored() const {
    return outbox_ ? outbox_->unstored() : 0;
}

const mqtt::OutboxFindings* MqttLink::outbox_findings() const {
    return outbox_ ? &outbox_->findings() : nullptr;
}

void MqttLink::set_inflight_patience(std::chrono::milliseconds patience) {
    inflight_patience_.setInterval(patience);
}

void MqttLink::_on_written(std::uint64_t sequence, const std::string& error) {
    if (!outbox_)
        return;
    outbox_->written(sequence, error);
    if (!error.empty()) {
        if (!store_failing_) {
            store_failing_ = true;
            emit outboxStoreFailing(QString::fromStdString(error));
        }
        if (!store_timer_.isActive())
            store_timer_.start(store_retry_);
        return;
    }
    if (store_failing_ && outbox_->unstored() == 0) {
        store_failing_ = false;
        store_retry_ = kStoreRetryFirst;
        store_timer_.stop();
        emit outboxStoreRecovered();
    }
}

void MqttLink::_rewrite_outbox() {
    if (!outbox_ || outbox_->unstored() == 0)
        return;
    store_retry_ = std::min(store_retry_ * 2, kStoreRetryMax);
    outbox_->rewrite_unstored();
}

void MqttLink::set_heartbeat_interval(std::chrono::milliseconds interval) {
    heartbeat_.setInterval(interval);
}

bool MqttLink::connect_broker(const QString& host, const QString& port, const QString& user,
                              const QString& password, const QString& device_id,
                              const QString& ca_path, const QString& app_version) {
    const std::optional<int> number = parse_port(port);
    if (!number) {
        disconnect_broker();
        _emit_status(false, QString::fromStdString(mqtt::connect_failure_detail(
                                "PortError", "not a port number: " + port.toStdString())));
        return false;
    }
    return _connect(host, number, user, password, device_id, ca_path, app_version);
}

bool MqttLink::connect_broker(const QString& host, int port, const QString& user,
                              const QString& password, const QString& device_id,
                              const QString& ca_path, const QString& app_version) {
    return connect_broker(host, QString::number(port), user, password, device_id, ca_path,
                          app_version);
}

bool MqttLink::_connect(const QString& host, std::optional<int> port, const QString& user,
                        const QString& password, const QString& device_id, const QString& ca_path,
                        const QString& app_version) {
    mqtt::SessionConfig config;
    mqtt::SessionEvents events;
    _prepare(host, *port, user, password, device_id, ca_path, app_version, config, events);
    return _install(mqtt::MosquittoSession::open(config, std::move(events)));
}

void MqttLink::connect_broker_async(const QString& host, int port, const QString& user,
                                    const QString& password, const QString& device_id,
                                    const QString& ca_path, const QString& app_version,
                                    ConnectDone done) {
    if (!parse_port(QString::number(port))) {
        done(connect_broker(host, port, user, password, device_id, ca_path, app_version)
                 ? ConnectResult::Connected
                 : ConnectResult::Failed);
        return;
    }
    mqtt::SessionConfig config;
    mqtt::SessionEvents events;
    const std::uint64_t id =
        _prepare(host, port, user, password, device_id, ca_path, app_version, config, events);
    connecting_ = true;
    run_in_background(
        this,
        [config, events = std::move(events)]() mutable {
            return mqtt::MosquittoSession::open(config, std::move(events));
        },
        [this, id, done = std::move(done)](auto outcome) {
            if (id != session_id_) {
                // A disconnect or another connect came first: this session
                // is nobody's any more.
                if (outcome.ok()) {
                    if (auto* session = std::get_if<0>(&*outcome.value))
                        (*session)->close();
                }
                done(ConnectResult::Superseded);
                return;
            }
            connecting_ = false;
            if (!outcome.ok()) {
                _emit_failure({mqtt::SessionErrorKind::Setup, outcome.error});
                done(ConnectResult::Failed);
                return;
            }
            done(_install(std::move(*outcome.value)) ? ConnectResult::Connected
                                                     : ConnectResult::Failed);
        });
}

std::uint64_t MqttLink::_prepare(const QString& host, int port, const QString& user,
                                 const QString& password, const QString& device_id,
                                 const QString& ca_path, const QString& app_version,
                                 mqtt::SessionConfig& config, mqtt::SessionEvents& events) {
    disconnect_broker();
    device_ = device_id.toStdString();
    version_ = app_version.toStdString();
    online_pending_ = false;
    const mqtt::Topics topics = mqtt::topics_for(device_);
    const std::uint64_t id = ++session_id_;

    config.host = host.toStdString();
    config.port = port;
    config.user = user.toStdString();
    config.password = password.toStdString();
    config.client_id = mqtt::client_id_for(device_);
    config.ca_path = ca_path.toStdString();
    config.will_topic = topics.status;
    config.will_payload = json::dump_one_line(mqtt::status_message(false, device_, version_));
    config.keepalive_s = kKeepAliveS;
    config.connect_timeout = connect_timeout_;
    config.renew_ca = ca_renewer_;

    // The handlers run on the session's network thread, each only while
    // this link lives: the destructor waits for a running one.
    auto guarded = [alive = alive_](auto handler) {
        return [alive, handler](auto&&... args) {
            std::lock_guard lock(alive->mutex);
            if (alive->alive)
                handler(std::forward<decltype(args)>(args)...);
        };
    };
    events.on_connack = guarded([this, id, topics](mqtt::SessionClient& client, int rc) {
        _on_connack(id, topics, client, rc);
    });
    events.on_lost = guarded([this, id](int) { _on_lost(id); });
    events.on_message = guarded([this, topics](mqtt::SessionClient& client,
                                               std::string_view topic, std::string_view payload) {
        _on_message(topics, client, topic, payload);
    });
    events.on_rejected =
        guarded([this, id](const mqtt::SessionError& error) { _on_rejected(id, error); });
    events.on_stopped =
        guarded([this, id](const mqtt::SessionError& error) { _on_stopped(id, error); });
    events.on_acked = guarded([this, id](int mid) { _post(id, [this, mid] { _on_acked(mid); }); });
    return id;
}

bool MqttLink::_install(
    std::variant<std::unique_ptr<mqtt::MosquittoSession>, mqtt::SessionError> opened) {
    if (auto* error = std::get_if<mqtt::SessionError>(&opened)) {
        _emit_failure(*error);
        return false;
    }
    session_ = std::move(std::get<std::unique_ptr<mqtt::MosquittoSession>>(opened));
    if (online_pending_) {
        online_pending_ = false;
        _publish_online();
    }
    _drain();
    return true;
}

void MqttLink::_on_connack(std::uint64_t session, const mqtt::Topics& topics,
                           mqtt::SessionClient& client, int rc) {
    if (rc != 0) {
        _post(session, [this, rc] {
            _emit_status(false, QStringLiteral("брокер отказал (rc=%1)").arg(rc));
        });
        return;
    }
    // Clean sessions: the broker forgets our subscription with every
    // connection, so each accepted (re)connection subscribes anew.
    client.subscribe(topics.cmd, kQos);
    _post(session, [this] {
        emit _netUp(true);
        _emit_status(true, QStringLiteral("брокер: подписан ") + QString::fromStdString(device_));
    });
}

void MqttLink::_on_lost(std::uint64_t session) {
    _post(session, [this] {
        emit _netUp(false);
        _emit_status(false, QStringLiteral("соединение потеряно, восстановление…"));
    });
}

void MqttLink::_on_message(const mqtt::Topics& topics, mqtt::SessionClient& client,
                           std::string_view topic, std::string_view payload) {
    if (topic != topics.cmd)
        return;
    mqtt::CommandCheck check = mqtt::check_command(payload);
    client.publish(topics.evt, json::dump_one_line(check.ack), kQos, false);
    if (!check.command || (command_taker_ && command_taker_(*check.command)))
        return;
    // Acknowledged means accepted: delivered even if the link has been
    // reconnected or closed meanwhile.
    QMetaObject::invokeMethod(
        this, [this, cmd = std::move(*check.command)] { emit command(cmd); },
        Qt::QueuedConnection);
}

void MqttLink::_on_rejected(std::uint64_t session, const mqtt::SessionError& error) {
    // Still trying: the status says why the broker is not rejoined.
    _post(session, [this, error] {
        emit _netUp(false);
        _emit_failure(error);
    });
}

void MqttLink::_on_stopped(std::uint64_t session, const mqtt::SessionError& error) {
    // The library's thread has given up (TLS failure while reconnecting,
    // lookup failure...): report it and end idle instead of looking
    // connected while nothing reconnects any more.
    _post(session, [this, error] {
        session_.reset();
        heartbeat_.stop();
        up_ = false;
        inflight_mid_.reset();  // a session that ended sends nothing again
        inflight_patience_.stop();
        _emit_failure(error);
    });
}

void MqttLink::_emit_failure(const mqtt::SessionError& error) {
    _emit_status(false, QString::fromStdString(mqtt::connect_failure_detail(
                            mqtt::kind_name(error.kind), error.message)));
}

void MqttLink::disconnect_broker() {
    connecting_ = false;
    if (session_) {
        // After an orderly DISCONNECT the broker drops the will, so this is
        // what leaves the retained status offline.
        _publish(mqtt::topics_for(device_).status, mqtt::status_message(false, device_, version_));
        session_->close();
        session_.reset();
    }
    ++session_id_;  // whatever the old connection still has queued is stale
    up_ = false;
    inflight_mid_.reset();
    inflight_patience_.stop();
    heartbeat_.stop();
    _emit_status(false, QStringLiteral("отключён"));
}

void MqttLink::publish_snapshot_now() {
    // Only while the link is up: a status queued during an outage would
    // arrive stale.
    if (!session_ || !up_)
        return;
    const double now = clock_();
    if (last_immediate_ && now - *last_immediate_ < kImmediateStatusGapS)
        return;
    last_immediate_ = now;
    _publish_online();
}

void MqttLink::publish_spectrum(const std::vector<double>& nm, const std::vector<double>& vals,
                                const Record& metrics) {
    const QString measured_at =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    _publish_event(mqtt::spectrum_event(nm, vals, metrics, measured_at.toStdString()));
}

void MqttLink::publish_series_spectrum(const std::vector<double>& nm,
                                       const std::vector<double>& vals, const Record& metrics,
                                       const Record& series) {
    const QString measured_at =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    Record event = mqtt::spectrum_event(nm, vals, metrics, measured_at.toStdString());
    event["series"] = series;
    _publish_event(event);
}

void MqttLink::publish_evt_type(const QString& kind, const QString& detail) {
    _publish_event(mqtt::typed_event(kind.toStdString(), detail.toStdString()));
}

void MqttLink::_on_net_up(bool up) {
    up_ = up;
    if (!up) {
        heartbeat_.stop();
        inflight_patience_.stop();
        return;
    }
    heartbeat_.start();
    // An entry in flight when the connection dropped is sent again by the
    // library under its id; sending it from the outbox too delivered it
    // twice per reconnect. It is sent anew only if no acknowledgement comes.
    if (inflight_mid_)
        inflight_patience_.start();
    _drain();
    if (!session_) {
        // Up before the worker has handed the session over.
        online_pending_ = true;
        return;
    }
    // Published from here so that the snapshot is read on the UI thread.
    _publish_online();
}

void MqttLink::_emit_status(bool connected, const QString& detail) {
    emit statusChanged(link_status(connected, detail));
}

void MqttLink::_publish_online() {
    Record snapshot;
    if (snapshot_provider) {
        try {
            snapshot = snapshot_provider();
        } catch (...) {
            // A failing provider costs the snapshot, never the status itself.
            snapshot = Record();
        }
    }
    _publish(mqtt::topics_for(device_).status,
             mqtt::status_message(true, device_, version_, snapshot));
}

void MqttLink::_publish_event(const Record& payload) {
    if (!outbox_) {
        _publish(mqtt::topics_for(device_).evt, payload);
        return;
    }
    if (const mqtt::OutboxDropped dropped = outbox_->add(json::dump_one_line(payload));
        dropped.events > 0)
        emit outboxDropped(static_cast<int>(dropped.events));
    _drain();
}

void MqttLink::_drain() {
    if (!outbox_ || outbox_->empty() || !up_ || !session_ || inflight_mid_ ||
        drain_timer_.isActive())
        return;
    const mqtt::OutboxEntry& next = *outbox_->front();
    int mid = 0;
    if (session_->publish(mqtt::topics_for(device_).evt, next.payload, kQos, false, &mid) != 0) {
        drain_timer_.start(kOutboxRetry);
        return;
    }
    inflight_mid_ = mid;
    inflight_sequence_ = next.sequence;
}

void MqttLink::_on_acked(int mid) {
    if (!inflight_mid_ || *inflight_mid_ != mid)
        return;  // a status, an acknowledgement, or a send of an older connection
    inflight_mid_.reset();
    inflight_patience_.stop();
    // The entry may have been dropped to keep the outbox's bounds meanwhile.
    if (outbox_ && outbox_->front() && outbox_->front()->sequence == inflight_sequence_)
        outbox_->pop_front();
    // The pace is for a backlog. An event made later goes out at once: the
    // pace after every event held a remote measurement's spectrum 18 ms
    // (p50) when the previous measurement's had gone out just before.
    if (outbox_ && !outbox_->empty())
        drain_timer_.start(kOutboxPace);
}

void MqttLink::_publish(const std::string& topic, const Record& payload) {
    if (!session_ || !up_)
        return;
    session_->publish(topic, json::dump_one_line(payload), kQos, mqtt::is_retained_topic(topic));
}

}  // namespace tavrelo
