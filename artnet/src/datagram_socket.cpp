/*
 * Range-checks a 64-bit port number before narrowing it, so that 65536 is refused instead of
 * wrapping to 0.
 */
#include "artnet/datagram_socket.hpp"

#include <string>

#include "artnet/error.hpp"

namespace artnet {

std::uint16_t checked_port(std::int64_t port) {
    if (port < 0 || port > 65535) {
        throw Error(ErrorKind::InvalidInput, "port must be in 0..65535: " + std::to_string(port));
    }
    return static_cast<std::uint16_t>(port);
}

}  // namespace artnet
