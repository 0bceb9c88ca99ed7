#pragma once
// The UDP sockets the listeners (Art-Net and sACN) read from: opened,
// bound to every address of a port, and the helpers around them. POSIX;
// failures raise artnet::Error(Network) with the system's reason.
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

}  // namespace tavrelo::listening
