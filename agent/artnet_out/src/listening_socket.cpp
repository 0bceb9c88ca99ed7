/*
 * Opens and binds the UDP sockets of the listeners and lets another thread cut their waiting
 * short. A listener opens a socket, binds it, makes a wake-up pipe, then loops on wait_readable,
 * which poke ends early. Setup failures throw, while failures during the loop only shorten a wait.
 */
#include "listening_socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <artnet/discovery.hpp>
#include <artnet/error.hpp>

namespace tavrelo::listening {

[[noreturn]] void network_failure(const std::string& what, int error_number) {
    throw artnet::Error(artnet::ErrorKind::Network, what + ": " + std::strerror(error_number));
}

int open_udp(bool broadcast) {
    // Non-blocking matters to for_each_datagram: its loop ends when recvfrom fails on an empty
    // queue, where a blocking socket would hang.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        network_failure("cannot open a UDP socket", errno);
    const int on = 1;
    if (broadcast && ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        // Saved first, since close may overwrite errno and the message would then give the wrong
        // reason.
        const int error_number = errno;
        ::close(fd);
        network_failure("cannot allow broadcast on the UDP socket", error_number);
    }
    return fd;
}

void bind_any(int fd, std::uint16_t port, bool reuse) {
    const int on = 1;
    if (reuse && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        const int error_number = errno;
        ::close(fd);
        network_failure("cannot share UDP port " + std::to_string(port), error_number);
    }
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(port);
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
        const int error_number = errno;
        ::close(fd);
        network_failure("cannot bind UDP port " + std::to_string(port), error_number);
    }
}

// Needed after binding port 0, where the system picks the port.
std::uint16_t bound_port(int fd) {
    sockaddr_in self{};
    socklen_t size = sizeof self;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &size) != 0)
        return 0;
    return ntohs(self.sin_port);
}

std::string dotted(std::uint32_t ip) {
    artnet::Ipv4 bytes{};
    // The bytes are copied as they lie in memory, so network order is kept and no swap is needed.
    std::memcpy(bytes.data(), &ip, 4);
    return artnet::ipv4_text(bytes);
}

void open_wake_pipe(int (&pipe)[2]) {
    if (::pipe2(pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        network_failure("cannot make the listener's wake-up pipe", errno);
}

void poke(int wake_write_fd) {
    const char byte = 1;
    // A full pipe refuses the byte, which does no harm: the bytes already in it wake the thread
    // just the same.
    [[maybe_unused]] const ssize_t rc = ::write(wake_write_fd, &byte, 1);
}

bool wait_readable(int socket, int wake_read_fd, std::chrono::milliseconds wait) {
    pollfd fds[2] = {{socket, POLLIN, 0}, {wake_read_fd, POLLIN, 0}};
    // A timeout and an error such as an interrupting signal both count as nothing to read; the
    // caller's loop comes round again.
    if (::poll(fds, 2, static_cast<int>(wait.count())) <= 0)
        return false;
    if (fds[1].revents & POLLIN) {
        char drain[64];
        // Emptied fully, or the next poll would return at once for an old poke. The read end is
        // non-blocking, so the last read fails instead of waiting.
        while (::read(wake_read_fd, drain, sizeof drain) > 0) {
        }
    }
    return (fds[0].revents & POLLIN) != 0;
}

}  // namespace tavrelo::listening
