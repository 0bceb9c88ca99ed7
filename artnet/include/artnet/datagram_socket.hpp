#pragma once
// The one piece of the library that touches the network, kept behind an
// interface so that another platform's sockets can stand in.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace artnet {

class DatagramSocket {
  public:
    virtual ~DatagramSocket() = default;
    // Sends `datagram` to `host` (an IPv4 address or a host name, resolved at
    // this call) and `port`. Raises Error(Network) when resolution or the
    // send fails; nothing is retried.
    virtual void send_to(std::span<const std::uint8_t> datagram, const std::string& host,
                         std::uint16_t port) = 0;
    // The UDP port the socket sends from, 0 when it has none: a receiver on
    // this machine tells our own packets from another program's by it.
    virtual std::uint16_t local_port() const { return 0; }
};

// An IPv4 UDP socket allowed to send to broadcast addresses, bound to a
// source port the system picks. Raises Error(Network) when it cannot be made.
std::unique_ptr<DatagramSocket> open_udp_broadcast_socket();

// `port` as a UDP port number; anything outside 0..65535 raises
// Error(InvalidInput).
std::uint16_t checked_port(std::int64_t port);

}  // namespace artnet
