#pragma once
// The UDP sockets the listeners (Art-Net and sACN) read from: opened,
// bound to every address of a port, and the helpers around them. POSIX;
// failures raise artnet::Error(Network) with the system's reason.
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrelo::listening {

[[noreturn]] void network_failure(const std::string& what, int error_number);
// A non-blocking, close-on-exec IPv4 UDP socket, allowed to send to
// broadcast addresses when asked.
int open_udp(bool broadcast);
// Binds `fd` to 0.0.0.0:`port`, shared with other programs when `reuse`;
// closes `fd` when it cannot.
void bind_any(int fd, std::uint16_t port, bool reuse);
// The port `fd` is bound to, 0 when it cannot tell.
std::uint16_t bound_port(int fd);
// `ip` (network order) as dotted text.
std::string dotted(std::uint32_t ip);

// A listener thread's wake-up: a non-blocking pipe whose byte ends the
// thread's wait at once (a stop, new settings). Raises on failure.
void open_wake_pipe(int (&pipe)[2]);
void poke(int wake_write_fd);
// Waits up to `wait` for datagrams on `socket` or a poke on `wake_read_fd`
// (drained); true when the socket has datagrams to read.
bool wait_readable(int socket, int wake_read_fd, std::chrono::milliseconds wait);

// Hands every datagram waiting on the non-blocking `socket` to
// `take(size, from)`, the bytes in `buffer`, until none is left.
template <class Take>
void for_each_datagram(int socket, std::uint8_t* buffer, std::size_t capacity, Take take) {
    for (;;) {
        sockaddr_in from{};
        socklen_t size = sizeof from;
        const ssize_t n =
            ::recvfrom(socket, buffer, capacity, 0, reinterpret_cast<sockaddr*>(&from), &size);
        if (n < 0)
            return;  // drained (or an error the next round sees again)
        take(static_cast<std::size_t>(n), from);
    }
}

}  // namespace tavrelo::listening
