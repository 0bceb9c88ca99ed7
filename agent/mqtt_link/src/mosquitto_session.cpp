#include "mosquitto_session.hpp"

#include <mosquitto.h>

#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <thread>
#include <utility>

namespace tavrelo::mqtt {
namespace {

// How long an orderly close waits for the network thread. Loopback and LAN
// brokers answer within milliseconds; a thread stuck in a blocking
// reconnect is left to finish on its own rather than freezing the UI.
constexpr std::chrono::milliseconds kCloseWait{2000};

// How long an orderly close waits for the broker to acknowledge what was
// published before it (the offline status above all). A loopback broker
// answers in well under a millisecond.
constexpr std::chrono::milliseconds kAckWait{1000};

// Reconnect back-off: first retry after 1 s, doubling up to 60 s, both for
// libmosquitto's own retries and ours. On the test bed a restarted broker
// was rejoined about 2 s after it came back; refused credentials are not
// hammered every few seconds for ever.
constexpr unsigned kReconnectDelayS = 1;
constexpr unsigned kReconnectDelayMaxS = 60;

std::string rc_text(int rc) {
    // For MOSQ_ERR_ERRNO libmosquitto renders this thread's errno, so this
    // must run right after the failing call, on the same thread.
    const char* text = mosquitto_strerror(rc);
    return text ? text : "error " + std::to_string(rc);
}

SessionErrorKind kind_of(int rc) {
    switch (rc) {
        case MOSQ_ERR_TLS:
            return SessionErrorKind::Tls;
        case MOSQ_ERR_EAI:
            return SessionErrorKind::Lookup;
        case MOSQ_ERR_ERRNO:
        case MOSQ_ERR_NO_CONN:
        case MOSQ_ERR_CONN_LOST:
            return SessionErrorKind::Network;
        case MOSQ_ERR_INVAL:
            return SessionErrorKind::Setup;
        default:
            return SessionErrorKind::Mqtt;
    }
}

SessionError describe(int rc, const std::string& log_error) {
    const SessionErrorKind kind = kind_of(rc);
    std::string message = rc_text(rc);
    if (!log_error.empty())
        message += " (" + log_error + ")";
    return {kind, message};
}

}  // namespace

class SessionState {
  public:
    enum class Phase { Connecting, Serving, Failed, Finished };

    // Replaced (under `client_mutex`) only when a renewed CA needs a fresh
    // client; publishing from other threads reads it under a shared lock.
    mosquitto* mosq = nullptr;
    std::shared_mutex client_mutex;
    SessionEvents events;
    // Set once the broker accepted a connection of this session; a renewed
    // CA is asked for once per run of certificate failures.
    std::atomic<bool> accepted{false};
    std::atomic<bool> renewal_tried{false};
    std::atomic<bool> closing{false};
    // Between an accepted CONNACK and the loss of that connection.
    std::atomic<bool> connected{false};
    std::thread thread;

    // QoS 1 publications not yet acknowledged by the broker, by message id.
    // An acknowledgement can overtake the publisher's own note of the id,
    // so an id acknowledged before it was noted waits in `early_acks`.
    std::mutex acks_mutex;
    std::condition_variable acked;
    std::set<int> unacked;
    std::set<int> early_acks;

    std::mutex mutex;
    std::condition_variable changed;
    Phase phase = Phase::Connecting;
    bool owner_gone = false;  // the owner detached the thread: it cleans up
    SessionError error;

    void note_log_error(const char* text) {
        std::lock_guard lock(log_mutex_);
        last_log_error_ = text ? text : "";
    }
    std::string take_log_error() {
        std::lock_guard lock(log_mutex_);
        return std::exchange(last_log_error_, {});
    }

  private:
    std::mutex log_mutex_;
    std::string last_log_error_;
};

namespace {

SessionState& state_of(void* obj) {
    return *static_cast<SessionState*>(obj);
}

void on_connect(mosquitto* mosq, void* obj, int rc) {
    SessionState& st = state_of(obj);
    if (st.closing) {
        // A reconnect that completed after the owner let go: end it.
        if (rc == 0)
            mosquitto_disconnect(mosq);
        return;
    }
    if (rc == 0) {
        st.accepted = true;
        st.renewal_tried = false;
        st.connected = true;
    }
    SessionClient client(st);
    if (st.events.on_connack)
        st.events.on_connack(client, rc);
}

void on_disconnect(mosquitto*, void* obj, int rc) {
    SessionState& st = state_of(obj);
    st.connected = false;
    st.acked.notify_all();
    // rc 0 is our own DISCONNECT; the owner reports that itself.
    if (st.closing || rc == 0)
        return;
    if (st.events.on_lost)
        st.events.on_lost(rc);
}

void on_message(mosquitto*, void* obj, const mosquitto_message* msg) {
    SessionState& st = state_of(obj);
    if (st.closing || !st.events.on_message)
        return;
    SessionClient client(st);
    const std::string_view payload(static_cast<const char*>(msg->payload),
                                   msg->payload ? static_cast<std::size_t>(msg->payloadlen) : 0);
    st.events.on_message(client, msg->topic ? msg->topic : "", payload);
}

void on_publish(mosquitto*, void* obj, int mid) {
    SessionState& st = state_of(obj);
    {
        std::lock_guard lock(st.acks_mutex);
        if (st.unacked.erase(mid) == 0)
            st.early_acks.insert(mid);
    }
    st.acked.notify_all();
    if (!st.closing && st.events.on_acked)
        st.events.on_acked(mid);
}

void on_log(mosquitto*, void* obj, int level, const char* text) {
    // TLS verification failures are only told here, not by a return code.
    if (level & MOSQ_LOG_ERR)
        state_of(obj).note_log_error(text);
}

void release(SessionState& st) {
    mosquitto_destroy(st.mosq);
    st.mosq = nullptr;
}

// Sleeps `delay` unless the owner closes the session meanwhile; true when
// it did.
bool closed_while_waiting(SessionState& st, std::chrono::seconds delay) {
    std::unique_lock lock(st.mutex);
    return st.changed.wait_for(lock, delay, [&] { return st.closing.load(); });
}

bool certificate_rejected(const std::string& log_error) {
    return log_error.find("certificate") != std::string::npos;
}

std::optional<SessionError> configure(mosquitto* mosq, const SessionConfig& c);

// A client reads its CA file once, when it first connects: a renewed file
// takes a fresh client with the same settings.
bool replace_client(SessionState& st, const SessionConfig& config) {
    mosquitto* fresh = mosquitto_new(config.client_id.c_str(), true, &st);
    if (!fresh)
        return false;
    if (configure(fresh, config)) {
        mosquitto_destroy(fresh);
        return false;
    }
    mosquitto* old = nullptr;
    {
        std::unique_lock lock(st.client_mutex);
        old = std::exchange(st.mosq, fresh);
    }
    mosquitto_destroy(old);
    return true;
}

// After a certificate failure: a rotated broker CA is fetched once more and
// used for the next attempt. True when that attempt may now succeed.
bool renewed_ca(SessionState& st, const SessionConfig& config) {
    if (!config.renew_ca || st.renewal_tried.exchange(true))
        return false;
    bool renewed = false;
    try {
        renewed = config.renew_ca();
    } catch (...) {
        renewed = false;  // reported as the certificate failure it follows
    }
    return renewed && !st.closing && replace_client(st, config);
}

int connect_client(SessionState& st, const SessionConfig& config) {
    return mosquitto_connect(st.mosq, config.host.c_str(), config.port, config.keepalive_s);
}

enum class AfterRejection { Rejoined, Retry, GiveUp };

// The broker's certificate did not verify (`error`). A renewed CA is tried
// at once. Without one, a broker that had accepted us is reported and
// retried like any loss, as its proper certificate may return; one that
// never verified is given up (nothing is to be said to such a peer).
AfterRejection after_rejection(SessionState& st, const SessionConfig& config,
                               const SessionError& error) {
    if (renewed_ca(st, config) && connect_client(st, config) == MOSQ_ERR_SUCCESS)
        return AfterRejection::Rejoined;
    if (!st.accepted)
        return AfterRejection::GiveUp;
    if (st.events.on_rejected)
        st.events.on_rejected(error);
    return AfterRejection::Retry;
}

// Serves the connection until the owner closes it, or gives up on a broker
// whose certificate never verified (see after_rejection); that reason is
// returned.
// libmosquitto reconnects by itself after most losses, but its loop returns
// for good after others: a broker killed or a host crashed mid-TLS reads as
// a protocol error after "unexpected eof", and a lookup failure while
// reconnecting ends it too. Measured: 28 s after such a broker was back the
// client still sat idle. So every other end backs off and tries again.
std::optional<SessionError> serve(SessionState& st, const SessionConfig& config) {
    while (!st.closing) {
        const int rc = mosquitto_loop_forever(st.mosq, -1, 1);
        if (st.closing)
            break;
        const std::string log_error = st.take_log_error();
        if (certificate_rejected(log_error)) {
            const SessionError error = describe(rc, log_error);
            const AfterRejection next = after_rejection(st, config, error);
            if (next == AfterRejection::Rejoined)
                continue;
            if (next == AfterRejection::GiveUp)
                return error;
        } else if (st.events.on_lost) {
            st.events.on_lost(rc);
        }
        auto delay = std::chrono::seconds(kReconnectDelayS);
        while (!closed_while_waiting(st, delay)) {
            if (mosquitto_reconnect(st.mosq) == MOSQ_ERR_SUCCESS)
                break;
            const std::string reconnect_error = st.take_log_error();
            if (certificate_rejected(reconnect_error)) {
                const SessionError error = describe(MOSQ_ERR_TLS, reconnect_error);
                const AfterRejection next = after_rejection(st, config, error);
                if (next == AfterRejection::Rejoined)
                    break;
                if (next == AfterRejection::GiveUp)
                    return error;
            }
            delay = std::min(delay * 2, std::chrono::seconds(kReconnectDelayMaxS));
        }
    }
    return std::nullopt;
}

void run_network_thread(std::shared_ptr<SessionState> st, SessionConfig config) {
    // A write to a connection the broker has just dropped raises SIGPIPE,
    // whose default action ends the whole agent. Blocked here, it stays
    // pending and the write fails with EPIPE, which the library handles as
    // a lost connection. Every socket write of the client happens on this
    // thread (publishing from other threads only queues).
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);

    int rc = connect_client(*st, config);
    std::string log_error = rc ? st->take_log_error() : std::string();
    // A broker CA rotated while the agent was away: the cached file fails.
    if (rc && certificate_rejected(log_error) && renewed_ca(*st, config)) {
        rc = connect_client(*st, config);
        log_error = rc ? st->take_log_error() : std::string();
    }
    const SessionError connect_error = rc ? describe(rc, log_error) : SessionError{};
    {
        std::unique_lock lock(st->mutex);
        if (st->owner_gone) {  // the connect step ran out of time
            lock.unlock();
            if (rc == 0)
                mosquitto_disconnect(st->mosq);
            release(*st);
            return;
        }
        st->phase = rc ? SessionState::Phase::Failed : SessionState::Phase::Serving;
        st->error = connect_error;
    }
    st->changed.notify_all();
    if (rc)
        return;

    const std::optional<SessionError> gave_up = serve(*st, config);
    const bool report = gave_up.has_value() && !st->closing;
    const SessionError why = gave_up.value_or(SessionError{});
    {
        std::unique_lock lock(st->mutex);
        st->phase = SessionState::Phase::Finished;
        if (st->owner_gone) {
            lock.unlock();
            release(*st);
            return;
        }
    }
    st->changed.notify_all();
    if (report && st->events.on_stopped)
        st->events.on_stopped(why);
}

std::optional<SessionError> configure(mosquitto* mosq, const SessionConfig& c) {
    auto check = [](int rc, const std::string& what) -> std::optional<SessionError> {
        if (rc == MOSQ_ERR_SUCCESS)
            return std::nullopt;
        return SessionError{SessionErrorKind::Setup, what + ": " + rc_text(rc)};
    };
    if (auto e = check(mosquitto_threaded_set(mosq, true), "threads"))
        return e;
    if (auto e = check(mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311),
                       "protocol"))
        return e;
    // Commands and acknowledgements are small packets: with Nagle's algorithm
    // each waited for the peer's delayed ACK (the loopback benchmark measured
    // an acknowledgement round trip of 95 ms instead of well under 1 ms).
    if (auto e = check(mosquitto_int_option(mosq, MOSQ_OPT_TCP_NODELAY, 1), "TCP_NODELAY"))
        return e;
    // The CA file is the only trust anchor: no CA directory, no system store.
    // Without it there must be no connection at all, never a plain-text one.
    if (mosquitto_tls_set(mosq, c.ca_path.c_str(), nullptr, nullptr, nullptr, nullptr) !=
        MOSQ_ERR_SUCCESS)
        return SessionError{SessionErrorKind::Tls, "CA file cannot be used: " + c.ca_path};
    if (auto e = check(mosquitto_tls_opts_set(mosq, 1 /* SSL_VERIFY_PEER */, nullptr, nullptr),
                       "TLS options"))
        return e;
    if (auto e = check(mosquitto_tls_insecure_set(mosq, false), "host name check"))
        return e;
    if (auto e = check(mosquitto_username_pw_set(mosq, c.user.empty() ? nullptr : c.user.c_str(),
                                                 c.user.empty() ? nullptr : c.password.c_str()),
                       "credentials"))
        return e;
    if (auto e = check(
            mosquitto_will_set(mosq, c.will_topic.c_str(), static_cast<int>(c.will_payload.size()),
                               c.will_payload.data(), 1, true),
            "last will"))
        return e;
    if (auto e =
            check(mosquitto_reconnect_delay_set(mosq, kReconnectDelayS, kReconnectDelayMaxS, true),
                  "reconnect delay"))
        return e;
    mosquitto_connect_callback_set(mosq, on_connect);
    mosquitto_disconnect_callback_set(mosq, on_disconnect);
    mosquitto_message_callback_set(mosq, on_message);
    mosquitto_publish_callback_set(mosq, on_publish);
    mosquitto_log_callback_set(mosq, on_log);
    return std::nullopt;
}

}  // namespace

void ensure_mosquitto_initialised() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

std::string mosquitto_version() {
    ensure_mosquitto_initialised();
    int major = 0;
    int minor = 0;
    int revision = 0;
    mosquitto_lib_version(&major, &minor, &revision);
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(revision);
}

int SessionClient::publish(std::string_view topic, std::string_view payload, int qos, bool retain,
                           int* mid_out) {
    if (payload.size() > static_cast<std::size_t>(INT_MAX))
        return MOSQ_ERR_PAYLOAD_SIZE;
    const std::string topic_text(topic);
    int mid = 0;
    int rc = MOSQ_ERR_SUCCESS;
    {
        std::shared_lock lock(state_.client_mutex);
        rc = mosquitto_publish(state_.mosq, &mid, topic_text.c_str(),
                               static_cast<int>(payload.size()), payload.data(), qos, retain);
    }
    if (rc == MOSQ_ERR_SUCCESS && qos > 0) {
        std::lock_guard lock(state_.acks_mutex);
        if (state_.early_acks.erase(mid) == 0)
            state_.unacked.insert(mid);
    }
    if (mid_out != nullptr)
        *mid_out = mid;
    return rc;
}

int SessionClient::subscribe(std::string_view topic, int qos) {
    const std::string topic_text(topic);
    std::shared_lock lock(state_.client_mutex);
    return mosquitto_subscribe(state_.mosq, nullptr, topic_text.c_str(), qos);
}

const char* kind_name(SessionErrorKind kind) {
    switch (kind) {
        case SessionErrorKind::Tls:
            return "TLSError";
        case SessionErrorKind::Lookup:
            return "LookupError";
        case SessionErrorKind::Network:
            return "NetworkError";
        case SessionErrorKind::Setup:
            return "SetupError";
        case SessionErrorKind::Timeout:
            return "TimeoutError";
        case SessionErrorKind::Mqtt:
            break;
    }
    return "MQTTError";
}

std::variant<std::unique_ptr<MosquittoSession>, SessionError> MosquittoSession::open(
    const SessionConfig& config, SessionEvents events) {
    ensure_mosquitto_initialised();
    auto st = std::make_shared<SessionState>();
    st->events = std::move(events);
    st->mosq = mosquitto_new(config.client_id.c_str(), true, st.get());
    if (!st->mosq)
        return SessionError{SessionErrorKind::Setup, "cannot create the MQTT client"};
    if (auto error = configure(st->mosq, config)) {
        release(*st);
        return *error;
    }

    st->thread = std::thread(run_network_thread, st, config);
    std::unique_lock lock(st->mutex);
    const bool answered = st->changed.wait_for(
        lock, config.connect_timeout, [&] { return st->phase != SessionState::Phase::Connecting; });
    if (!answered) {
        // libmosquitto's connect has no time-out of its own (with dropped SYNs
        // it blocked for minutes): let the thread finish and clean up alone.
        st->owner_gone = true;
        st->closing = true;
        lock.unlock();
        st->thread.detach();
        return SessionError{
            SessionErrorKind::Timeout,
            "no connection within " + std::to_string(config.connect_timeout.count()) + " ms"};
    }
    if (st->phase == SessionState::Phase::Failed) {
        const SessionError error = st->error;
        lock.unlock();
        st->thread.join();
        release(*st);
        return error;
    }
    lock.unlock();
    return std::unique_ptr<MosquittoSession>(new MosquittoSession(st));
}

MosquittoSession::MosquittoSession(std::shared_ptr<SessionState> state)
    : state_(std::move(state)) {}

MosquittoSession::~MosquittoSession() {
    close();
}

int MosquittoSession::publish(std::string_view topic, std::string_view payload, int qos,
                              bool retain, int* mid) {
    if (!state_)
        return MOSQ_ERR_NO_CONN;
    return SessionClient(*state_).publish(topic, payload, qos, retain, mid);
}

void MosquittoSession::close() {
    stop(true);
}

void MosquittoSession::abandon() {
    stop(false);
}

void MosquittoSession::stop(bool orderly) {
    if (!state_)
        return;
    std::shared_ptr<SessionState> st = std::move(state_);
    {
        // Under the mutex, so that a back-off wait cannot miss it.
        std::lock_guard lock(st->mutex);
        st->closing = true;
    }
    st->changed.notify_all();
    if (orderly) {
        // libmosquitto closes the socket right after writing DISCONNECT. A
        // PUBACK still on its way then finds the socket closed, the kernel
        // answers with a reset, and the broker, seeing the reset, drops the
        // connection without reading the DISCONNECT in front of it and
        // publishes the last will: the service got our offline status
        // twice (1 disconnect in 10 with the machine loaded; the broker's
        // log said "closed its connection", not "disconnected"). So the
        // broker first acknowledges what we published.
        std::unique_lock acks_lock(st->acks_mutex);
        st->acked.wait_for(acks_lock, kAckWait,
                           [&] { return st->unacked.empty() || !st->connected; });
    }
    std::shared_lock client_lock(st->client_mutex);
    if (!orderly) {
        // Nothing more can leave once the socket is shut down, not even the
        // DISCONNECT below: the broker sees the connection end and publishes
        // the will.
        const int fd = mosquitto_socket(st->mosq);
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
    }
    // Queued after anything already published, so those go out first; also
    // wakes a loop that is waiting to reconnect and makes it return.
    mosquitto_disconnect(st->mosq);
    client_lock.unlock();
    std::unique_lock lock(st->mutex);
    const bool finished = st->changed.wait_for(
        lock, kCloseWait, [&] { return st->phase == SessionState::Phase::Finished; });
    if (!finished) {
        st->owner_gone = true;
        lock.unlock();
        st->thread.detach();
        return;
    }
    lock.unlock();
    st->thread.join();
    release(*st);
}

}  // namespace tavrelo::mqtt
