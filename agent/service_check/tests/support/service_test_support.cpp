#include "service_test_support.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

extern char** environ;

namespace tavrelo::testing {

namespace {

// Reads errno at the moment of the call. Functions that return their error code instead need it
// stored in errno first, as the emulator's constructor does after posix_spawn.
[[noreturn]] void fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Asks the kernel for the port, because binding to port 0 lets the kernel choose a free one.
int bound_port(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        fail("getsockname");
    }
    return ntohs(address.sin_port);
}

// A negative backlog binds without listening, which closed_port uses to learn a port number.
// SOCK_CLOEXEC keeps a spawned emulator from inheriting the socket and holding the port open.
int bind_loopback(int backlog) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        fail("socket");
    }
    const sockaddr_in address = loopback(0);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        (backlog >= 0 && listen(fd, backlog) != 0)) {
        close(fd);
        fail("bind/listen on 127.0.0.1");
    }
    return fd;
}

// The first line the child prints, waiting at most `timeout_ms`.
std::string read_line(int fd, int timeout_ms) {
    std::string line;
    pollfd p{fd, POLLIN, 0};
    // The line may arrive in pieces, so reads are joined until a newline appears.
    while (line.find('\n') == std::string::npos) {
        if (poll(&p, 1, timeout_ms) <= 0) {
            throw std::runtime_error("service emulator did not report its port");
        }
        char buffer[256];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // Zero bytes mean that the child closed its output, usually by exiting, so waiting longer
        // would be pointless.
        if (n <= 0) {
            throw std::runtime_error("service emulator ended before reporting its port");
        }
        line.append(buffer, static_cast<std::size_t>(n));
    }
    return line.substr(0, line.find('\n'));
}

}  // namespace

TestPki make_test_pki(const std::filesystem::path& dir) {
    // The single quotes keep paths with spaces as one argument each.
    const std::string command =
        std::string("sh '") + TAVRELO_TEST_PKI_SCRIPT + "' '" + dir.string() + "'";
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("making the test certificates failed: " + command);
    }
    return TestPki{dir};
}

ServiceEmulator::ServiceEmulator(const TestPki& pki, const std::string& leaf,
                                 const std::filesystem::path& dir)
    : scenario_(dir / (leaf + "-scenario.json")), log_(dir / (leaf + "-requests.jsonl")) {
    // Both files are written before the child starts, so it finds an empty scenario and no entries
    // from an earlier emulator with the same leaf.
    set_scenario(json::Json::object());
    clear_requests();
    int out[2];
    // The flag closes both pipe ends in the child. The copy that dup2 places on standard output
    // does not carry it and stays open.
    if (pipe2(out, O_CLOEXEC) != 0) {
        fail("pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const std::string cert = pki.cert(leaf).string();
    const std::string key = pki.key(leaf).string();
    const std::string scenario = scenario_.string();
    const std::string log = log_.string();
    std::vector<std::string> args = {TAVRELO_TEST_PYTHON,
                                     TAVRELO_TEST_SERVICE_EMULATOR,
                                     "--cert",
                                     cert,
                                     "--key",
                                     key,
                                     "--scenario",
                                     scenario,
                                     "--log",
                                     log};
    // argv points into the strings of args, so args must stay alive and unchanged until
    // posix_spawn returns.
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, TAVRELO_TEST_PYTHON, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // If the parent kept this end open, read_line would never see the end of the stream when the
    // child dies early, and would run into its timeout instead.
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        errno = rc;
        fail("spawning the service emulator");
    }
    // No destructor runs for an object whose constructor throws, so the child has to be stopped
    // and reaped here before the exception goes on.
    try {
        const std::string line = read_line(out[0], 10000);
        if (!line.starts_with("PORT ")) {
            throw std::runtime_error("unexpected emulator output: " + line);
        }
        // "PORT 8443", for example, leaves "8443" after its first five characters.
        port_ = std::stoi(line.substr(5));
    } catch (...) {
        close(out[0]);
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        throw;
    }
    close(out[0]);
}

ServiceEmulator::~ServiceEmulator() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        // Waiting reaps the child and makes sure it has gone before the caller removes its files.
        waitpid(pid_, nullptr, 0);
    }
}

std::string ServiceEmulator::base_url() const {
    return "https://127.0.0.1:" + std::to_string(port_);
}

void ServiceEmulator::set_scenario(const json::Json& scenario) const {
    // The new scenario is written aside and renamed over the old one. A rename within one
    // directory is atomic, so the emulator reads either the old or the new text, never half of it.
    const std::filesystem::path temp = scenario_.string() + ".new";
    std::ofstream(temp) << json::dump_one_line(scenario);
    std::filesystem::rename(temp, scenario_);
}

// A log that cannot be opened gives an empty list, while a line that is not valid JSON makes the
// parse throw.
std::vector<json::Json> ServiceEmulator::requests() const {
    std::vector<json::Json> entries;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) {
        entries.push_back(json::Json::parse(line));
    }
    return entries;
}

void ServiceEmulator::clear_requests() const {
    std::ofstream(log_, std::ios::trunc);
}

// The port is read from fd_, so fd_ has to be initialised first. The declaration order in the
// class decides that, not the order written here.
TcpListener::TcpListener(int backlog) : fd_(bind_loopback(backlog)), port_(bound_port(fd_)) {}

TcpListener::~TcpListener() {
    if (filler_ >= 0) {
        close(filler_);
    }
    close(fd_);
}

void TcpListener::fill_backlog() {
    // This connection is never accepted and stays open until the destructor, so it keeps its place
    // in the queue. The listener needs a backlog of 0 for one connection to be enough.
    filler_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port_);
    if (filler_ < 0 ||
        connect(filler_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        fail("filling the listen backlog");
    }
}

int closed_port() {
    const int fd = bind_loopback(-1);
    const int port = bound_port(fd);
    // Once closed, the port is free again and nothing listens on it, so a connect is refused. It
    // is not reserved, so callers should use it at once.
    close(fd);
    return port;
}

std::size_t utf8_chars(const std::string& text) {
    std::size_t count = 0;
    for (const char c : text) {
        // Continuation bytes have the form 10xxxxxx and are skipped, which leaves one count per
        // character. "я" is D1 8F: the first byte counts and the second does not.
        count += (static_cast<unsigned char>(c) & 0xC0U) != 0x80U ? 1 : 0;
    }
    return count;
}

}  // namespace tavrelo::testing
