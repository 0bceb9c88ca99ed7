#pragma once
// A loopback TCP relay between the link and the broker, for what a real
// network does to a connection: hold back what the broker says (a PUBACK
// that never arrives), drop the connection, refuse new ones for a while.
// Bytes are passed on unchanged, so TLS runs through it end to end.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrelo::mqtt_testing {

class TcpRelay {
  public:
    // Listens on a free loopback port and relays to 127.0.0.1:`target`.
    explicit TcpRelay(int target);
    ~TcpRelay();
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    int port() const { return port_; }
    // While on, the broker's bytes are not passed to the client.
    void hold_replies(bool on) { hold_ = on; }
    // Closes every relayed connection, both ways, dropping held bytes.
    void drop_connections();
    // While on, new connections are closed as soon as they come.
    void refuse(bool on) { refuse_ = on; }
    // Connections accepted and relayed so far.
    int connections() const { return connections_.load(); }

  private:
    struct Pair {
        int client = -1;
        int broker = -1;
    };
    void run();

    int target_;
    int listen_fd_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    std::atomic<bool> hold_{false};
    std::atomic<bool> refuse_{false};
    std::atomic<bool> drop_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::vector<Pair> pairs_;  // relay thread only
    std::thread thread_;
};

}  // namespace tavrelo::mqtt_testing
