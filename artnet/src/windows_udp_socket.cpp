// Winsock implementation of DatagramSocket (Windows).
#define WIN32_LEAN_AND_MEAN
#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>
#include <string>
#include <system_error>

#include "artnet/datagram_socket.hpp"
#include "artnet/error.hpp"

namespace artnet {

namespace {

// Takes codes from WSAGetLastError or returned directly by a call; system_category turns them into
// the system's own text.
[[noreturn]] void network_failure(const std::string& what, int error_number) {
    throw Error(ErrorKind::Network, what + ": " + std::system_category().message(error_number));
}

// Winsock wants one WSAStartup per process before any socket; it is never
// undone: the sockets live as long as the program.
void start_winsock() {
    static std::once_flag started;
    // Threads that arrive during the first call wait for it. If the lambda throws, the flag stays
    // unset and the next socket tries again.
    std::call_once(started, [] {
        WSADATA data{};
        // WSAStartup returns its error code directly; WSAGetLastError cannot be relied on before
        // Winsock has started.
        if (const int rc = ::WSAStartup(MAKEWORD(2, 2), &data); rc != 0)
            network_failure("cannot start Winsock", rc);
    });
}

// IPv4 address of `host`: a dotted literal directly, a name through the
// system resolver at every call, as a node may move.
in_addr resolve_ipv4(const std::string& host) {
    in_addr address{};
    // Only a valid dotted address returns 1; other text goes on to the resolver.
    if (::inet_pton(AF_INET, host.c_str(), &address) == 1)
        return address;
    addrinfo hints{};
    // IPv4 results only, so that ai_addr can be read as a sockaddr_in below.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0 || found == nullptr) {
        throw Error(ErrorKind::Network,
                    "cannot resolve host '" + host + "': " + std::system_category().message(rc));
    }
    // The first result is used. It is copied before freeaddrinfo releases the list it lives in.
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return address;
}

// Owns one socket handle, closed in the destructor. Copying is deleted so that no handle is closed
// twice.
class WindowsUdpSocket final : public DatagramSocket {
  public:
    WindowsUdpSocket() {
        // Must come before socket(), which fails until Winsock has started.
        start_winsock();
        socket_ = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        if (socket_ == INVALID_SOCKET)
            network_failure("cannot open a UDP socket", ::WSAGetLastError());
        const BOOL on = TRUE;
        if (::setsockopt(socket_, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on),
                         sizeof on) != 0) {
            // The code is read before closesocket, which may replace it. The handle is closed by
            // hand because the destructor does not run after a throwing constructor.
            const int error_number = ::WSAGetLastError();
            ::closesocket(socket_);
            network_failure("cannot allow broadcast on the UDP socket", error_number);
        }
        // Bound now rather than at the first send, so that local_port() is
        // known from the start.
        sockaddr_in any{};
        // The port stays 0 from the braces, so the system assigns a free one.
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        if (::bind(socket_, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
            const int error_number = ::WSAGetLastError();
            ::closesocket(socket_);
            network_failure("cannot bind the UDP socket", error_number);
        }
    }
    ~WindowsUdpSocket() override { ::closesocket(socket_); }
    WindowsUdpSocket(const WindowsUdpSocket&) = delete;
    WindowsUdpSocket& operator=(const WindowsUdpSocket&) = delete;

    void send_to(std::span<const std::uint8_t> datagram, const std::string& host,
                 std::uint16_t port) override {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        // An unknown host throws here, so nothing is sent.
        to.sin_addr = resolve_ipv4(host);
        // Winsock takes the buffer as char and its length as int, hence the two casts.
        const int rc = ::sendto(socket_, reinterpret_cast<const char*>(datagram.data()),
                                static_cast<int>(datagram.size()), 0,
                                reinterpret_cast<const sockaddr*>(&to), sizeof to);
        // SOCKET_ERROR is -1, so it must be handled before the cast to size_t below makes it a
        // huge number.
        if (rc == SOCKET_ERROR) {
            network_failure("send to " + host + ":" + std::to_string(port) + " failed",
                            ::WSAGetLastError());
        }
        if (static_cast<std::size_t>(rc) != datagram.size()) {
            throw Error(ErrorKind::Network,
                        "send to " + host + ":" + std::to_string(port) + " was cut short");
        }
    }

    std::uint16_t local_port() const override {
        sockaddr_in self{};
        int size = sizeof self;
        // A failed query gives 0, a port no bound socket has, rather than an exception.
        if (::getsockname(socket_, reinterpret_cast<sockaddr*>(&self), &size) != 0)
            return 0;
        return ntohs(self.sin_port);
    }

  private:
    SOCKET socket_ = INVALID_SOCKET;
};

}  // namespace

std::unique_ptr<DatagramSocket> open_udp_broadcast_socket() {
    return std::make_unique<WindowsUdpSocket>();
}

}  // namespace artnet
