#pragma once
#include <csignal>
// Real peers for the link's tests and benchmark: a mosquitto broker on free
// loopback ports with a CA, certificates, a password file and an ACL made at
// run time, and a libmosquitto client that plays the service.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct mosquitto;

namespace tavrelo::mqtt_testing {

inline constexpr const char* kAgentUser = "agent";
inline constexpr const char* kAgentPassword = "agent-pw";
inline constexpr const char* kServiceUser = "service";
inline constexpr const char* kServicePassword = "service-pw";

// Made once per process by openssl and mosquitto_passwd in a temporary
// directory that is removed at exit.
struct Pki {
    std::filesystem::path dir;
    std::string ca_crt;        // the broker's CA
    std::string other_ca_crt;  // a CA that signed nothing the broker shows
    std::string server_crt;    // names localhost and 127.0.0.1
    std::string server_key;
    std::string wrong_host_crt;  // signed by the CA, names only another host
    std::string rotated_ca_crt;      // the CA after a rotation
    std::string rotated_server_crt;  // signed by it, names localhost and 127.0.0.1
    std::string passwd;
    std::string acl;
};
const Pki& pki();

// A loopback TCP port that was free a moment ago.
int free_port();

// A child process ended only through its own pid.
class ChildProcess {
  public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // stdout into a pipe when `capture_stdout`, else to `log_path`.
    void start(const std::vector<std::string>& argv, bool capture_stdout,
               const std::string& log_path = "/dev/null");
    // One line of the child's stdout, without the newline; none on time-out or EOF.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);
    void kill_and_wait(int signal);
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int stdout_fd_ = -1;
    std::string buffered_;
};

class TestBroker {
  public:
    TestBroker();  // picks its ports and starts
    ~TestBroker();
    void start();
    // SIGTERM: a graceful stop; SIGKILL: the broker (or its host) just dies.
    void stop(int signal = SIGTERM);
    int port() const { return port_; }
    // The certificate the main listener shows from the next start on.
    void use_certificate(const std::string& crt);
    // A listener whose certificate, signed by the same CA, names another host.
    int wrong_host_port() const { return wrong_host_port_; }

  private:
    int port_;
    int wrong_host_port_;
    std::string certificate_;
    std::string conf_;
    std::string log_;
    ChildProcess process_;
};

struct Message {
    std::string topic;
    std::string payload;
    bool retain = false;
    std::chrono::steady_clock::time_point received{};
};

// The service's side: TLS as kServiceUser, subscribed to `topics` (QoS 1).
class ServiceClient {
  public:
    ServiceClient(int port, const std::vector<std::string>& topics);
    ~ServiceClient();
    ServiceClient(const ServiceClient&) = delete;
    ServiceClient& operator=(const ServiceClient&) = delete;

    void publish(const std::string& topic, const std::string& payload);
    // The oldest message not yet taken on `topic`, waiting up to `timeout`.
    std::optional<Message> next(const std::string& topic, std::chrono::milliseconds timeout);
    // Takes every message that arrives on `topic` within `window`.
    std::vector<Message> collect(const std::string& topic, std::chrono::milliseconds window);

    void on_message(Message message);
    void on_subscribed();

  private:
    mosquitto* mosq_ = nullptr;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::map<std::string, std::deque<Message>> queues_;
    int subscribed_ = 0;
};

}  // namespace tavrelo::mqtt_testing
