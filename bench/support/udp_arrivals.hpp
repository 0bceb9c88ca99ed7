#pragma once
// A UDP receiver on 127.0.0.1 for the benchmarks: every datagram is stamped
// with the moment the kernel took it in (SO_TIMESTAMPNS), so the figures do
// not depend on what the event loop of the code under test, or this
// receiver's own thread, was doing meanwhile. On a loaded two-core machine
// the thread's wake-up alone added up to 8 ms to single gaps, which is the
// receiver's delay, not the sender's.
#include <poll.h>
#include <sys/socket.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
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
    UdpArrivals() : thread_([this] { run(); }) {
        const int on = 1;
        ::setsockopt(socket_.fd(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    }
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
            iovec data{buf, sizeof buf};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
            msghdr message{};
            message.msg_iov = &data;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t n = ::recvmsg(socket_.fd(), &message, 0);
            if (n > 0) {
                const auto when = arrived(message);
                std::lock_guard lock(mutex_);
                arrivals_.push_back({when, std::vector<std::uint8_t>(buf, buf + n)});
            }
        }
    }

    // The kernel's stamp is on the wall clock: moved onto the steady clock by
    // how long ago it was; without a stamp, now.
    static std::chrono::steady_clock::time_point arrived(msghdr& message) {
        const auto steady_now = std::chrono::steady_clock::now();
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS)
                continue;
            timespec stamp{};
            std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
            timespec wall{};
            ::clock_gettime(CLOCK_REALTIME, &wall);
            const auto ago = std::chrono::seconds(wall.tv_sec - stamp.tv_sec) +
                             std::chrono::nanoseconds(wall.tv_nsec - stamp.tv_nsec);
            if (ago >= std::chrono::nanoseconds(0) && ago < std::chrono::seconds(1))
                return steady_now - ago;
        }
        return steady_now;
    }

    LoopbackSocket socket_{SOCK_DGRAM};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Arrival> arrivals_;
    std::thread thread_;
};

}  // namespace tavrelo::bench
