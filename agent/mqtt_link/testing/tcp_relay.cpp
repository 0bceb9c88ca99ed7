/*
 * Relays loopback connections to a target port, with a single thread in run() polling and copying
 * for all of them. Other threads steer it through atomic flags; stopping and dropping also write
 * to a pipe to cut the poll short. Each accepted client is paired with its own broker connection,
 * and the two are closed together.
 */
#include "tcp_relay.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace tavrelo::mqtt_testing {
namespace {

// Returns a connected descriptor that the caller must close, or -1 when nothing accepts on the
// port.
int connect_loopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Passes what `from` has to `to`; false when either side is gone.
bool pass(int from, int to) {
    char buffer[16384];
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n <= 0)
        return false;
    // A write may take only part: if 10000 of 16384 bytes go through, the next round sends the
    // remaining 6384.
    for (ssize_t done = 0; done < n;) {
        const ssize_t w = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
        if (w <= 0)
            return false;
        done += w;
    }
    return true;
}

}  // namespace

TcpRelay::TcpRelay(int target) : target_(target) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port was left at 0, so the kernel picks a free one at bind, and getsockname() puts it
    // into address for port_.
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 8) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("the relay cannot listen");
    port_ = ntohs(address.sin_port);
    // Started last, because run() uses the listening socket and the pipe at once.
    thread_ = std::thread([this] { run(); });
}

TcpRelay::~TcpRelay() {
    stopping_ = true;
    [[maybe_unused]] const ssize_t rc = ::write(wake_[1], "x", 1);
    // Joined before anything is closed: until then the thread may still be polling these
    // descriptors and changing pairs_.
    thread_.join();
    for (const Pair& pair : pairs_) {
        ::close(pair.client);
        ::close(pair.broker);
    }
    ::close(listen_fd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

// Returns only once the relay thread has closed the pairs and cleared the flag, so a caller can
// rely on the old connections being gone. Called from the relay thread itself it would wait
// forever.
void TcpRelay::drop_connections() {
    drop_ = true;
    [[maybe_unused]] const ssize_t rc = ::write(wake_[1], "x", 1);
    while (drop_)
        std::this_thread::yield();
}

void TcpRelay::run() {
    while (!stopping_) {
        if (drop_) {
            for (const Pair& pair : pairs_) {
                ::shutdown(pair.client, SHUT_RDWR);
                ::close(pair.client);
                ::close(pair.broker);
            }
            pairs_.clear();
            drop_ = false;
        }
        // Slots 0 and 1 are the listener and the pipe; pair i then takes 2 + 2i for the client and
        // 3 + 2i for the broker, so pair 1 sits at 4 and 5.
        std::vector<pollfd> fds{{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        for (const Pair& pair : pairs_) {
            fds.push_back({pair.client, POLLIN, 0});
            // Held replies stay in the kernel's buffer until released or dropped.
            fds.push_back({pair.broker, static_cast<short>(hold_ ? 0 : POLLIN), 0});
        }
        // Remembered before accepting, since a new pair lengthens pairs_ but has no slot in fds
        // this turn.
        const std::size_t polled = pairs_.size();
        // The 50 ms timeout also limits how long a change of hold or refuse goes unnoticed, as
        // those setters do not write to the pipe.
        if (::poll(fds.data(), fds.size(), 50) <= 0)
            continue;
        if (fds[1].revents & POLLIN) {
            char drain[64];
            // The pipe is non-blocking, so this ends when it is empty; a byte left behind would
            // make the next poll return at once.
            while (::read(wake_[0], drain, sizeof drain) > 0) {
            }
        }
        if (fds[0].revents & POLLIN) {
            const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                // Refusing shares the path of a failed broker connect: the client is accepted,
                // closed at once and not counted.
                const int broker = refuse_ ? -1 : connect_loopback(target_);
                if (broker < 0) {
                    ::close(client);
                } else {
                    pairs_.push_back({client, broker});
                    ++connections_;
                }
            }
        }
        std::vector<Pair> alive;
        for (std::size_t i = 0; i < polled; ++i) {
            const pollfd& from_client = fds[2 + 2 * i];
            const pollfd& from_broker = fds[3 + 2 * i];
            bool ok = true;
            // Hang-ups and errors go through pass() too, where a read of 0 or -1 ends the pair.
            // One side closing therefore closes both.
            if (from_client.revents & (POLLIN | POLLHUP | POLLERR))
                ok = pass(pairs_[i].client, pairs_[i].broker);
            if (ok && (from_broker.revents & (POLLIN | POLLHUP | POLLERR)))
                ok = pass(pairs_[i].broker, pairs_[i].client);
            if (ok) {
                alive.push_back(pairs_[i]);
            } else {
                ::close(pairs_[i].client);
                ::close(pairs_[i].broker);
            }
        }
        // Connections accepted in this turn are at the end, beyond the polled ones.
        for (std::size_t i = polled; i < pairs_.size(); ++i)
            alive.push_back(pairs_[i]);
        pairs_ = std::move(alive);
    }
}

}  // namespace tavrelo::mqtt_testing
