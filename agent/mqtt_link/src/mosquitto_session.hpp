#pragma once
// One libmosquitto client with its own network thread: the bounded connect
// step, reconnection after every loss but an orderly close, and that close.
// Knows nothing of Qt or of the link's messages; the link reacts through
// `Events`, which run on the network thread.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace tavrelo::mqtt {

struct SessionConfig {
    std::string host;
    int port = 0;
    std::string user;
    std::string password;
    std::string client_id;
    std::string ca_path;
    std::string will_topic;
    std::string will_payload;
    int keepalive_s = 30;
    std::chrono::milliseconds connect_timeout{10000};
    // Fetches the broker's CA afresh into `ca_path`, on the network thread;
    // true when the file now holds a different CA. Asked once after the
    // broker's certificate failed to verify, and again only after a
    // connection has been accepted since. May be empty.
    std::function<bool()> renew_ca;
};

// What kind of failure ended a connect step or the network thread; the
// operator sees its name in front of the message ("TLSError: ...").
enum class SessionErrorKind {
    Mqtt,     // any other libmosquitto failure
    Tls,      // handshake, certificate or CA file
    Lookup,   // the host name does not resolve
    Network,  // refused, reset, unreachable, lost
    Setup,    // the client could not be configured
    Timeout,  // no answer within the connect time-out
};

// "MQTTError", "TLSError", "LookupError", "NetworkError", "SetupError",
// "TimeoutError".
const char* kind_name(SessionErrorKind kind);

// Why a connect step failed, or why the network thread gave up by itself.
struct SessionError {
    SessionErrorKind kind = SessionErrorKind::Mqtt;
    std::string message;
};

class SessionState;

// Publishing and subscribing, callable from any thread.
class SessionClient {
  public:
    explicit SessionClient(SessionState& state) : state_(state) {}
    // libmosquitto's return code (0 on success); `mid`, when given, gets
    // the message id that on_acked reports.
    int publish(std::string_view topic, std::string_view payload, int qos, bool retain,
                int* mid = nullptr);
    int subscribe(std::string_view topic, int qos);

  private:
    SessionState& state_;
};

struct SessionEvents {
    // CONNACK arrived; `rc` 0 means accepted.
    std::function<void(SessionClient&, int rc)> on_connack;
    // The connection dropped without being asked to; the session reconnects.
    std::function<void(int rc)> on_lost;
    std::function<void(SessionClient&, std::string_view topic, std::string_view payload)>
        on_message;
    // A broker that had accepted this session came back with a certificate
    // that does not verify (and a renewed CA did not help): the session
    // keeps backing off and trying, as the broker may get its certificate
    // back.
    std::function<void(const SessionError&)> on_rejected;
    // The network thread ended by itself: the broker's certificate never
    // verified, not even with a renewed CA. Nothing reconnects any more.
    std::function<void(const SessionError&)> on_stopped;
    // The broker acknowledged the QoS 1 publication with this message id.
    std::function<void(int mid)> on_acked;
};

class MosquittoSession {
  public:
    // Runs the connect step on the session's network thread and waits for it
    // at most `config.connect_timeout`. On success the thread goes on to
    // serve the connection.
    static std::variant<std::unique_ptr<MosquittoSession>, SessionError> open(
        const SessionConfig& config, SessionEvents events);

    ~MosquittoSession();
    MosquittoSession(const MosquittoSession&) = delete;
    MosquittoSession& operator=(const MosquittoSession&) = delete;

    int publish(std::string_view topic, std::string_view payload, int qos, bool retain,
                int* mid = nullptr);

    // Sends DISCONNECT after what is already queued, stops the network thread
    // and releases the client. Events stop at once. Errors are ignored.
    void close();

    // Drops the connection without DISCONNECT, as the end of the process
    // would, so that the broker publishes the last will; then releases the
    // client like close().
    void abandon();

  private:
    explicit MosquittoSession(std::shared_ptr<SessionState> state);
    void stop(bool orderly);
    std::shared_ptr<SessionState> state_;
};

// libmosquitto's version as "major.minor.revision"; initialises the library
// once per process.
std::string mosquitto_version();
void ensure_mosquitto_initialised();

}  // namespace tavrelo::mqtt
