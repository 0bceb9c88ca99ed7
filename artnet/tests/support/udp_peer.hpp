#pragma once
// Another device on the loopback: a UDP socket bound to `ip`:`port`
// (address reuse on, so that it can share a port with the code under test).
// A datagram for 127.0.0.2 goes to the socket bound there, one for
// 127.0.0.1 to a socket bound to every address: two programs on one port
// then behave as two machines would.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "udp_receiver.hpp"

namespace artnet::testing {

class UdpPeer {
  public:
    UdpPeer(const std::string& ip, std::uint16_t port);
    ~UdpPeer();
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    bool bound() const { return bound_; }
    int fd() const { return fd_; }
    std::uint16_t port() const;

    void send(const Datagram& datagram, const std::string& ip, std::uint16_t port) const;
    // The next datagram within `limit`.
    std::optional<Datagram> receive(
        std::chrono::milliseconds limit = std::chrono::seconds(2)) const;

  private:
    int fd_ = -1;
    bool bound_ = false;
};

// A UDP port on every address held by a program that does not share it
// (no address reuse): nobody else can bind it while this lives.
class HeldPort {
  public:
    HeldPort();
    ~HeldPort();
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    std::uint16_t port() const { return port_; }

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace artnet::testing
