#pragma once
// The agent's live link to the service's MQTT broker ("канал команд"): TLS
// with the given CA file, a retained status with last will and heartbeat, an
// acknowledgement for every command, and events.
//
// Every public operation runs on the UI thread. The client's network thread
// validates and acknowledges commands (and hands them to the command taker,
// if any); `command` and `statusChanged` reach their listeners on the UI
// thread.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <QObject>
#include <QString>
#include <QTimer>

#include "tavrelo/record.hpp"

namespace tavrelo {

namespace mqtt {
class MosquittoSession;
class Outbox;
struct OutboxFindings;
class SessionClient;
struct SessionConfig;
struct SessionError;
struct SessionEvents;
struct Topics;
}

class MqttLink : public QObject {
    Q_OBJECT
  public:
    // The agent snapshot for the online status; a non-object or empty result,
    // or an exception, leaves the status without snapshot members.
    using SnapshotProvider = std::function<Record()>;
    // Seconds on a monotonic clock.
    using Clock = std::function<double()>;

    explicit MqttLink(QObject* parent = nullptr);
    ~MqttLink() override;

    // True when the connect step succeeded and the network thread runs; the
    // broker's answer follows as a link status record. `port` is an integer
    // or its decimal text.
    bool connect_broker(const QString& host, const QString& port, const QString& user,
                        const QString& password, const QString& device_id, const QString& ca_path,
                        const QString& app_version = {});
    bool connect_broker(const QString& host, int port, const QString& user, const QString& password,
                        const QString& device_id, const QString& ca_path,
                        const QString& app_version = {});
    // The same connect with the connect step (name lookup, TCP and TLS
    // handshake, CONNACK: up to the connect time-out) on a worker thread,
    // so the window, the Art-Net stream and commands go on meanwhile.
    // `done` runs on the UI thread when the step ended, exactly once: a
    // step that a later connect or disconnect superseded ends Superseded,
    // and its session is closed unused.
    enum class ConnectResult { Connected, Failed, Superseded };
    using ConnectDone = std::function<void(ConnectResult)>;
    void connect_broker_async(const QString& host, int port, const QString& user,
                              const QString& password, const QString& device_id,
                              const QString& ca_path, const QString& app_version,
                              ConnectDone done);
    bool connecting() const { return connecting_; }
    void disconnect_broker();

    // Events (spectra, typed events) from now on wait in an outbox in `dir`
    // until the broker acknowledged them, across outages and restarts, and
    // go out in order, one at a time. Without it an event made while the
    // link is down is dropped. An event whose file could not be written
    // stays in memory and its write is tried again, on the link's back-off.
    void enable_outbox(const std::filesystem::path& dir);
    std::size_t outbox_size() const;
    // Events of the outbox held in memory only: their write failed so far.
    std::size_t outbox_unstored() const;
    // What the outbox found of an earlier run (left-over temporary files,
    // damaged entries set aside); nothing before enable_outbox.
    const mqtt::OutboxFindings* outbox_findings() const;
    // Whether the outbox is waiting out its pace before the next event: only
    // while a backlog drains, never for an event made after the last one
    // went out.
    bool outbox_pacing() const { return drain_timer_.isActive(); }

    // The immediate status, at most once per second.
    void publish_snapshot_now();
    void publish_spectrum(const std::vector<double>& nm, const std::vector<double>& vals,
                          const Record& metrics);
    // A spectrum of a measurement series: the event carries `series`
    // ({id, step, levels}) after its usual members.
    void publish_series_spectrum(const std::vector<double>& nm, const std::vector<double>& vals,
                                 const Record& metrics, const Record& series);
    void publish_evt_type(const QString& kind, const QString& detail = {});

    SnapshotProvider snapshot_provider;

    // Sees each accepted command on the network thread, right after its
    // acknowledgement; true means it was carried out there and `command`
    // is not emitted for it. Set before the first connect.
    using CommandTaker = std::function<bool(const Record& command)>;
    void set_command_taker(CommandTaker taker) { command_taker_ = std::move(taker); }

    // Fetches the broker's CA afresh into the CA file of the next connects;
    // true when the file changed. Runs on a network thread, so it must hold
    // everything it needs by value. Used once after the broker's
    // certificate failed to verify, so that a rotated CA heals itself.
    using CaRenewer = std::function<bool()>;
    void set_ca_renewer(CaRenewer renewer) { ca_renewer_ = std::move(renewer); }

    // Seams for tests and benchmarks; the defaults are the production values.
    void set_clock(Clock clock) { clock_ = std::move(clock); }
    void set_heartbeat_interval(std::chrono::milliseconds interval);
    void set_connect_timeout(std::chrono::milliseconds timeout) { connect_timeout_ = timeout; }
    // How long an event in flight when the connection came back waits for
    // the library's own resend to be acknowledged before it is sent anew.
    void set_inflight_patience(std::chrono::milliseconds patience);
    bool has_client() const { return session_ != nullptr; }

  signals:
    void command(const tavrelo::Record& command);
    void statusChanged(const tavrelo::Record& status);
    // The outbox was full: this many of its oldest events were dropped
    // (diagnostics, which go first, are not counted here).
    void outboxDropped(int count);
    // The outbox's writes started failing (the first failure's text), and
    // work again: every event it holds is on the disk.
    void outboxStoreFailing(const QString& error);
    void outboxStoreRecovered();
    // Internal: the connection came up or went down; starts or stops the
    // heartbeat on the UI thread.
    void _netUp(bool up);

  private:
    bool _connect(const QString& host, std::optional<int> port, const QString& user,
                  const QString& password, const QString& device_id, const QString& ca_path,
                  const QString& app_version);
    // Everything of a connect that happens before the connect step: the old
    // session closed, the new id, the session's settings and handlers.
    std::uint64_t _prepare(const QString& host, int port, const QString& user,
                           const QString& password, const QString& device_id,
                           const QString& ca_path, const QString& app_version,
                           mqtt::SessionConfig& config, mqtt::SessionEvents& events);
    // Takes the session of a finished connect step; false (reported) for
    // a failed one.
    bool _install(std::variant<std::unique_ptr<mqtt::MosquittoSession>, mqtt::SessionError> opened);
    // Handlers of the session's events, on its network thread.
    void _on_connack(std::uint64_t session, const mqtt::Topics& topics,
                     mqtt::SessionClient& client, int rc);
    void _on_lost(std::uint64_t session);
    void _on_message(const mqtt::Topics& topics, mqtt::SessionClient& client,
                     std::string_view topic, std::string_view payload);
    void _on_rejected(std::uint64_t session, const mqtt::SessionError& error);
    void _on_stopped(std::uint64_t session, const mqtt::SessionError& error);
    void _emit_failure(const mqtt::SessionError& error);
    void _on_net_up(bool up);
    void _emit_status(bool connected, const QString& detail);
    void _publish_online();
    void _publish(const std::string& topic, const Record& payload);
    // An event: through the outbox when there is one.
    void _publish_event(const Record& payload);
    // Sends the outbox's oldest event when the link is up and nothing else
    // of it waits for an acknowledgement.
    void _drain();
    void _on_acked(int mid);
    void _on_written(std::uint64_t sequence, const std::string& error);
    void _rewrite_outbox();
    // Runs `what` on the UI thread if the connection `session` is still the
    // current one when it gets there.
    template <typename F>
    void _post(std::uint64_t session, F what);

    CaRenewer ca_renewer_;
    CommandTaker command_taker_;
    std::unique_ptr<mqtt::MosquittoSession> session_;
    std::uint64_t session_id_ = 0;  // bumped on every connect and disconnect
    std::string device_;
    std::string version_;
    std::optional<double> last_immediate_;  // none until the first immediate status
    bool connecting_ = false;
    // The link came up before its session was handed over from the worker:
    // the online status goes out as soon as it is.
    bool online_pending_ = false;
    // Shared with the session's handlers: they post to this object only
    // while it lives, and a connect step still running at quit must not
    // reach it afterwards.
    struct Alive {
        std::mutex mutex;
        bool alive = true;
    };
    std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();
    std::unique_ptr<mqtt::Outbox> outbox_;
    bool up_ = false;               // CONNACK accepted, not lost since
    // The outbox's entry in flight: kept across a reconnect of the same
    // session, whose library sends it again with the same id.
    std::optional<int> inflight_mid_;
    std::uint64_t inflight_sequence_ = 0;
    QTimer inflight_patience_;
    QTimer drain_timer_;            // paces the outbox and retries a refused send
    // The outbox's failed writes, tried again on the link's back-off.
    bool store_failing_ = false;
    std::chrono::seconds store_retry_{1};
    QTimer store_timer_;
    QTimer heartbeat_;
    Clock clock_;
    std::chrono::milliseconds connect_timeout_{10000};
};

}  // namespace tavrelo
