#pragma once
#include "tavrelo/testing/scratch_dir.hpp"
// Real peers for the network tests: a temporary directory, throw-away test
// certificates, the HTTPS service emulator (tools/service_emulator) as a
// child process, and plain TCP listeners. Everything binds to 127.0.0.1.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tavrelo/json_text.hpp"

namespace tavrelo::testing {

using TempDir = tavrelo::testing::ScratchDir;

// Certificates made by make_test_pki.sh in `dir` (see that script).
struct TestPki {
    std::filesystem::path dir;
    std::filesystem::path ca() const { return dir / "ca.crt"; }
    std::filesystem::path cert(const std::string& name) const { return dir / (name + ".crt"); }
    std::filesystem::path key(const std::string& name) const { return dir / (name + ".key"); }
};
TestPki make_test_pki(const std::filesystem::path& dir);

// The emulator serving with certificate `leaf` ("server", "wronghost",
// "stranger") of `pki`; ended (SIGTERM to its pid) by the destructor.
class ServiceEmulator {
  public:
    ServiceEmulator(const TestPki& pki, const std::string& leaf, const std::filesystem::path& dir);
    ~ServiceEmulator();
    ServiceEmulator(const ServiceEmulator&) = delete;
    ServiceEmulator& operator=(const ServiceEmulator&) = delete;

    int port() const { return port_; }
    // "https://127.0.0.1:{port}"
    std::string base_url() const;
    // Replaces the scenario; read by the emulator on its next request.
    void set_scenario(const json::Json& scenario) const;
    // Requests received so far, oldest first, as the emulator logged them.
    std::vector<json::Json> requests() const;
    void clear_requests() const;

  private:
    std::filesystem::path scenario_;
    std::filesystem::path log_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// A listening TCP socket on 127.0.0.1 that never accepts: the kernel
// completes up to `backlog` + 1 connections by itself. With a backlog of 0,
// `fill_backlog` takes the one place, after which new SYNs are dropped and
// connects time out.
class TcpListener {
  public:
    explicit TcpListener(int backlog = 64);
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;
    int port() const { return port_; }
    void fill_backlog();

  private:
    int fd_ = -1;
    int filler_ = -1;
    int port_ = 0;
};

// A loopback port that nothing listens on (bound once, then released).
int closed_port();

// Counts code points of UTF-8 text.
std::size_t utf8_chars(const std::string& text);

}  // namespace tavrelo::testing
