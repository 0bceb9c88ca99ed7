#pragma once
// A UDP receiver on 127.0.0.1 for the benchmarks: a thread of its own
// stamps every datagram the moment it arrives, so the figures do not depend
// on what the event loop of the code under test is doing meanwhile.
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "loopback_socket.hpp"

namespace tavrelo::bench {

struct Arrival {
    std::chrono::steady_clock::time_point when;
    std::vector<std::uint8_t> bytes;
};

class UdpArrivals {
  public:
    UdpArrivals() : thread_([this] { run(); }) {}
    ~UdpArrivals() {
        stop_ = true;
        thread_.join();
    }
    UdpArrivals(const UdpArrivals&) = delete;
    UdpArrivals& operator=(const UdpArrivals&) = delete;

    int port() const { return socket_.port(); }
    // Every datagram since the last call, oldest first.
    std::vector<Arrival> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(arrivals_, {});
    }

  private:
    void run() {
        std::uint8_t buf[2048];
        while (!stop_) {
            pollfd p{socket_.fd(), POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::recv(socket_.fd(), buf, sizeof buf, 0);
            if (n > 0) {
                std::lock_guard lock(mutex_);
                arrivals_.push_back({std::chrono::steady_clock::now(),
                                     std::vector<std::uint8_t>(buf, buf + n)});
            }
        }
    }

    LoopbackSocket socket_{SOCK_DGRAM};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Arrival> arrivals_;
    std::thread thread_;
};

}  // namespace tavrelo::bench
