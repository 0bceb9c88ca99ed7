#pragma once
// A UDP socket bound to 127.0.0.1 that collects what the code under test sends.
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace artnet::testing {

using Datagram = std::vector<std::uint8_t>;

class UdpReceiver {
  public:
    UdpReceiver();  // an ephemeral port
    ~UdpReceiver();
    UdpReceiver(const UdpReceiver&) = delete;
    UdpReceiver& operator=(const UdpReceiver&) = delete;

    std::uint16_t port() const { return port_; }

    // The next datagram, or nothing when none arrives within `timeout`.
    std::optional<Datagram> receive(std::chrono::milliseconds timeout = std::chrono::seconds(2));

    // Every datagram that arrives until the line has been quiet for `quiet`.
    std::vector<Datagram> receive_all(
        std::chrono::milliseconds quiet = std::chrono::milliseconds(100));

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// The next datagram on the UDP socket `fd`, or nothing when none arrives
// within `timeout`.
std::optional<Datagram> receive_on(int fd, std::chrono::milliseconds timeout);

// Number of file descriptors this process holds (to see that sockets close).
int open_descriptor_count();

}  // namespace artnet::testing
