/*
 * Generates a throwaway certificate set once per process, runs a mosquitto child configured from
 * it, and drives a libmosquitto client against that broker. Both sides depend on pki(): its first
 * caller pays for the openssl runs and later callers share the same files. TestBroker writes its
 * configuration, spawns the broker through ChildProcess and returns from start() only once both
 * listeners accept TCP. ServiceClient then connects over TLS, and its callbacks, on libmosquitto's
 * network thread, file messages into per-topic queues under a mutex. Test threads take them out
 * with next() or collect().
 */
#include "test_broker.hpp"

#include "tavrelo/testing/scratch_dir.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tavrelo::mqtt_testing {
namespace fs = std::filesystem;
namespace {

using Clock = std::chrono::steady_clock;

// The command goes through the shell, which splits and unquotes it. Its output is discarded, so
// the exception carries the whole command text for rerunning by hand.
void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("test set-up failed: " + command);
}

// The stream is tested after the write, which also catches a failed open: a stream that did not
// open stays in the failed state.
void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// Makes a self-signed CA. The key is left beside the certificate under the same base name because
// sign_server finds both by that name, and -nodes leaves it unencrypted so that nothing prompts
// for a passphrase.
std::string make_ca(const fs::path& dir, const std::string& name, const std::string& cn) {
    const std::string crt = (dir / (name + ".crt")).string();
    run("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + (dir / (name + ".key")).string() +
        " -out " + crt + " -days 3650 -subj '/CN=" + cn +
        "' -addext basicConstraints=critical,CA:TRUE"
        " -addext keyUsage=critical,keyCertSign,cRLSign");
    return crt;
}

// Needs server.key and the named CA's .crt and .key in `dir` already. Every certificate made here
// is issued for that one server key, so switching a listener to another certificate never means
// switching its key.
std::string sign_server(const fs::path& dir, const std::string& name, const std::string& san,
                        const std::string& ca = "ca") {
    const std::string crt = (dir / (name + ".crt")).string();
    const std::string ext = (dir / (name + ".ext")).string();
    // The names go in through an extension file because `openssl x509 -req` does not by default
    // carry extensions over from the request.
    write_file(ext, "subjectAltName=" + san + "\nextendedKeyUsage=serverAuth\n");
    run("openssl req -new -key " + (dir / "server.key").string() + " -out " +
        (dir / (name + ".csr")).string() + " -subj /CN=" + name);
    run("openssl x509 -req -in " + (dir / (name + ".csr")).string() + " -CA " +
        (dir / (ca + ".crt")).string() + " -CAkey " + (dir / (ca + ".key")).string() +
        " -CAcreateserial -days 825 -extfile " + ext + " -out " + crt);
    return crt;
}

// The order is fixed by what sign_server reads: "ca" and server.key must exist before the first
// call, and "rotated-ca" before the last one.
Pki make_pki() {
    Pki p;
    p.dir = tavrelo::testing::make_scratch_directory("tavrelo-mqtt");
    p.ca_crt = make_ca(p.dir, "ca", "Tavrelo Test CA");
    p.other_ca_crt = make_ca(p.dir, "other-ca", "Unrelated CA");
    p.server_key = (p.dir / "server.key").string();
    run("openssl genrsa -out " + p.server_key + " 2048");
    p.server_crt = sign_server(p.dir, "localhost", "DNS:localhost,IP:127.0.0.1,IP:::1");
    p.wrong_host_crt = sign_server(p.dir, "elsewhere", "DNS:elsewhere.invalid");
    p.rotated_ca_crt = make_ca(p.dir, "rotated-ca", "Tavrelo Test CA 2");
    p.rotated_server_crt =
        sign_server(p.dir, "rotated", "DNS:localhost,IP:127.0.0.1,IP:::1", "rotated-ca");
    p.passwd = (p.dir / "passwd").string();
    // -c creates the password file afresh, so just the first call has it; on the second it would
    // wipe the agent's entry.
    run(std::string("mosquitto_passwd -c -b ") + p.passwd + " " + kAgentUser + " " +
        kAgentPassword);
    run(std::string("mosquitto_passwd -b ") + p.passwd + " " + kServiceUser + " " +
        kServicePassword);
    p.acl = (p.dir / "acl").string();
    // The two users mirror each other: the agent writes status and evt, which the service reads,
    // and cmd runs the other way. `+` stands for exactly one topic level, so these rules fit any
    // device id without a slash.
    write_file(p.acl,
               "user agent\n"
               "topic read tavrelo/agent/+/cmd\n"
               "topic write tavrelo/agent/+/status\n"
               "topic write tavrelo/agent/+/evt\n"
               "user service\n"
               "topic read tavrelo/agent/+/status\n"
               "topic read tavrelo/agent/+/evt\n"
               "topic write tavrelo/agent/+/cmd\n");
    return p;
}

// Judges by the TCP handshake alone. No TLS or MQTT is spoken, so the broker just sees a
// connection that closes at once.
bool port_accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

// Local statics are built once even if threads race here, and destroyed in reverse order, so
// `cleanup` runs while `made.dir` is still alive. Setting TAVRELO_KEEP_TEST_FILES to any value
// keeps the directory.
const Pki& pki() {
    static const Pki made = make_pki();
    static const struct Cleanup {
        // The error_code overload keeps a failed removal from throwing out of a destructor during
        // exit.
        ~Cleanup() {
            std::error_code ec;
            if (!std::getenv("TAVRELO_KEEP_TEST_FILES"))
                fs::remove_all(made.dir, ec);
        }
    } cleanup;
    return made;
}

// sin_port stays 0, which asks the kernel to pick a port; getsockname then reads the choice back
// in network byte order. The socket is closed before returning, so nothing reserves the port for
// the caller.
int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        throw std::runtime_error("no free loopback port");
    }
    ::close(fd);
    return ntohs(addr.sin_port);
}

// ---------------------------------------------------------------- ChildProcess

ChildProcess::~ChildProcess() {
    // SIGKILL cannot be caught or ignored, so the wait inside kill_and_wait does not depend on the
    // child's cooperation.
    if (pid_ > 0)
        kill_and_wait(SIGKILL);
}

void ChildProcess::start(const std::vector<std::string>& argv, bool capture_stdout,
                         const std::string& log_path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipe_fds[2] = {-1, -1};
    if (capture_stdout) {
        // Both ends are close-on-exec; dup2 clears that flag on its copy, so the child keeps the
        // pipe only as its stdout.
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_path.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
    }
    // File actions run in the order they were added, so this must follow the stdout action: stderr
    // then goes wherever stdout now points, and a captured child's error lines reach read_line
    // too.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // These pointers borrow from `argv`, which outlives the spawn call. The list must end in a
    // null pointer, and args[0] is looked up in PATH.
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up its write end, since a pipe reports end of file only when no writer is
    // left.
    if (capture_stdout) {
        ::close(pipe_fds[1]);
        stdout_fd_ = pipe_fds[0];
    }
    // posix_spawnp returns its error instead of setting errno, and leaves the pid unspecified on
    // failure. Resetting it stops the destructor from signalling some unrelated process.
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + argv[0]);
    }
}

// Bytes read past a newline wait in buffered_ for the next call: after reading "a\nb" this returns
// "a" and keeps "b". The buffer is searched before the deadline is checked, so a complete line is
// returned even with a zero timeout, and a partial one survives a time-out.
std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (true) {
        const auto nl = buffered_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffered_.substr(0, nl);
            buffered_.erase(0, nl + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (stdout_fd_ < 0 || left.count() <= 0)
            return std::nullopt;
        pollfd pfd{stdout_fd_, POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
            return std::nullopt;
        char buf[256];
        const ssize_t n = ::read(stdout_fd_, buf, sizeof buf);
        if (n <= 0)
            return std::nullopt;
        buffered_.append(buf, static_cast<std::size_t>(n));
    }
}

// Returns only after the child has been reaped, so its listening sockets are closed and a restart
// can bind the same ports. Without a running child it does nothing, which lets the destructors
// follow an explicit stop.
void ChildProcess::kill_and_wait(int signal) {
    if (pid_ <= 0)
        return;
    ::kill(pid_, signal);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Once reaped, the pid may be reused by another process, so it must not be signalled again.
    pid_ = -1;
    if (stdout_fd_ >= 0)
        ::close(stdout_fd_);
    stdout_fd_ = -1;
}

// ------------------------------------------------------------------ TestBroker

TestBroker::TestBroker()
    : port_(free_port()), wrong_host_port_(free_port()), certificate_(pki().server_crt) {
    // The port in the file names keeps several brokers apart in the one shared directory.
    // use_certificate() has to come before start() because it writes the file mosquitto is started
    // with.
    const Pki& p = pki();
    conf_ = (p.dir / ("broker-" + std::to_string(port_) + ".conf")).string();
    log_ = (p.dir / ("broker-" + std::to_string(port_) + ".log")).string();
    use_certificate(certificate_);
    start();
}

// Rewrites the whole file but keeps its path and both ports, so clients find the broker at the
// same address after a certificate change.
void TestBroker::use_certificate(const std::string& crt) {
    const Pki& p = pki();
    certificate_ = crt;
    // With persistence off, retained messages and sessions live in the broker's memory and are
    // gone after a restart.
    std::string conf = "allow_anonymous false\npassword_file " + p.passwd + "\nacl_file " + p.acl +
                       "\npersistence false\nlog_type all\nset_tcp_nodelay true\n";
    // Run as root, mosquitto would drop to user "mosquitto", which cannot
    // read our private key.
    if (::geteuid() == 0)
        conf += "user root\n";
    // mosquitto applies the TLS options to the listener line above them, so each block must stay
    // together.
    auto listener = [&](int port, const std::string& listener_crt) {
        conf += "listener " + std::to_string(port) + " 127.0.0.1\ncafile " + p.ca_crt +
                "\ncertfile " + listener_crt + "\nkeyfile " + p.server_key + "\n";
    };
    listener(port_, certificate_);
    listener(wrong_host_port_, p.wrong_host_crt);
    write_file(conf_, conf);
}

TestBroker::~TestBroker() {
    stop();
}

void TestBroker::start() {
    process_.start({"mosquitto", "-c", conf_}, false, log_);
    // Polls both ports every 20 ms for up to 10 s. If this throws during construction, ~TestBroker
    // does not run, but process_ is already built and its destructor kills the child.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!port_accepts(port_) || !port_accepts(wrong_host_port_)) {
        if (Clock::now() > deadline)
            throw std::runtime_error("broker did not start, see " + log_);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void TestBroker::stop(int signal) {
    process_.kill_and_wait(signal);
}

// --------------------------------------------------------------- ServiceClient

namespace {

// `obj` is the `this` pointer that the constructor handed to mosquitto_new.
ServiceClient& client_of(void* obj) {
    return *static_cast<ServiceClient*>(obj);
}

// libmosquitto frees the message after the callback, so topic and payload are copied here. The
// payload is taken by length, which keeps embedded zero bytes, and the time stamp marks arrival,
// not when a test picks the message up.
void service_message(mosquitto*, void* obj, const mosquitto_message* m) {
    client_of(obj).on_message(
        {m->topic,
         std::string(static_cast<const char*>(m->payload), static_cast<std::size_t>(m->payloadlen)),
         m->retain, Clock::now()});
}

void service_subscribed(mosquitto*, void* obj, int, int, const int*) {
    client_of(obj).on_subscribed();
}

}  // namespace

// The pid and counter make each client id distinct; a broker drops the existing connection when a
// second client arrives with the same id.
ServiceClient::ServiceClient(int port, const std::vector<std::string>& topics) {
    static int counter = 0;
    mosquitto_lib_init();
    const std::string id =
        "test-service-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    mosq_ = mosquitto_new(id.c_str(), true, this);
    // The mosquitto calls return 0 for success, so any nonzero result in this chain means failure.
    if (!mosq_ ||
        mosquitto_tls_set(mosq_, pki().ca_crt.c_str(), nullptr, nullptr, nullptr, nullptr) ||
        mosquitto_username_pw_set(mosq_, kServiceUser, kServicePassword) ||
        mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1))
        throw std::runtime_error("service client set-up failed");
    // Set before the network thread starts, so that no subscription reply can arrive without a
    // handler.
    mosquitto_message_callback_set(mosq_, service_message);
    mosquitto_subscribe_callback_set(mosq_, service_subscribed);
    if (mosquitto_connect(mosq_, "127.0.0.1", port, 30) || mosquitto_loop_start(mosq_))
        throw std::runtime_error("service client cannot connect");
    for (const auto& t : topics)
        mosquitto_subscribe(mosq_, nullptr, t.c_str(), 1);
    // Each topic brings one subscription reply: with two topics, subscribed_ must go from 0 to 2.
    // Waiting here means a message published after construction finds the subscriptions in place.
    // An empty list passes at once.
    std::unique_lock lock(mutex_);
    const std::size_t want = topics.size();
    if (!arrived_.wait_for(lock, std::chrono::seconds(10),
                           [&] { return static_cast<std::size_t>(subscribed_) == want; }))
        throw std::runtime_error("service client not subscribed");
}

// Disconnecting lets the network thread finish, and loop_stop without force joins it. Only then is
// the handle freed, so no callback can touch the queues while they are being destroyed.
ServiceClient::~ServiceClient() {
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, false);
    mosquitto_destroy(mosq_);
}

// Sent with QoS 1 and not retained. The call returns without waiting for the broker's
// acknowledgement.
void ServiceClient::publish(const std::string& topic, const std::string& payload) {
    mosquitto_publish(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                      payload.data(), 1, false);
}

void ServiceClient::on_message(Message message) {
    {
        std::lock_guard lock(mutex_);
        // The topic is still intact as the key: std::move only makes a reference, and the contents
        // move when push_back builds the element.
        queues_[message.topic].push_back(std::move(message));
    }
    // All waiters share one condition variable whatever their topic, so notify_one could wake a
    // thread that waits for a different one.
    arrived_.notify_all();
}

void ServiceClient::on_subscribed() {
    {
        std::lock_guard lock(mutex_);
        ++subscribed_;
    }
    arrived_.notify_all();
}

std::optional<Message> ServiceClient::next(const std::string& topic,
                                           std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The wait below releases the mutex while on_message may add other topics; this reference
    // survives because std::map never moves its elements.
    auto& queue = queues_[topic];
    if (!arrived_.wait_for(lock, timeout, [&] { return !queue.empty(); }))
        return std::nullopt;
    Message m = std::move(queue.front());
    queue.pop_front();
    return m;
}

// Sleeps through the whole window without the lock so that messages can still be filed. The result
// also includes those already queued before the call.
std::vector<Message> ServiceClient::collect(const std::string& topic,
                                            std::chrono::milliseconds window) {
    std::this_thread::sleep_for(window);
    std::lock_guard lock(mutex_);
    auto& queue = queues_[topic];
    std::vector<Message> all(queue.begin(), queue.end());
    queue.clear();
    return all;
}

}  // namespace tavrelo::mqtt_testing
