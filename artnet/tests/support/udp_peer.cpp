/*
 * Gives tests a second UDP endpoint and a way to occupy a port. Both constructors open and bind a
 * socket and record the outcome instead of throwing, so a test has to check bound(), or that a
 * HeldPort's port() is not 0, before relying on it.
 */
#include "udp_peer.hpp"

#include "socket_compat.hpp"

namespace artnet::testing {
namespace {

sockaddr_in address(const std::string& ip, std::uint16_t port) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    ::inet_pton(AF_INET, ip.c_str(), &at.sin_addr);
    return at;
}

}  // namespace

UdpPeer::UdpPeer(const std::string& ip, std::uint16_t port) {
    fd_ = open_udp_socket();
    // Address reuse has to be set before bind, because bind is where a port conflict is decided.
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
    const sockaddr_in at = address(ip, port);
    bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
}

UdpPeer::~UdpPeer() {
    close_socket(fd_);
}

std::uint16_t UdpPeer::port() const {
    sockaddr_in self{};
    socklen_t size = sizeof self;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&self), &size) != 0)
        return 0;
    return ntohs(self.sin_port);
}

void UdpPeer::send(const Datagram& datagram, const std::string& ip, std::uint16_t port) const {
    const sockaddr_in to = address(ip, port);
    send_datagram(fd_, datagram.data(), static_cast<int>(datagram.size()), to);
}

std::optional<Datagram> UdpPeer::receive(std::chrono::milliseconds limit) const {
    return receive_on(fd_, limit);
}

HeldPort::HeldPort() {
    fd_ = open_udp_socket();
    // Port 0 asks the system for a free port; getsockname then overwrites `any` with the one
    // chosen.
    sockaddr_in any = address("0.0.0.0", 0);
    socklen_t size = sizeof any;
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&any), &size) == 0)
        port_ = ntohs(any.sin_port);
}

HeldPort::~HeldPort() {
    close_socket(fd_);
}

}  // namespace artnet::testing
