// POSIX implementation of DatagramSocket (Linux, macOS).
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "artnet/datagram_socket.hpp"
#include "artnet/error.hpp"

namespace artnet {

namespace {

// The error number is a parameter rather than read from errno here, so a caller can save it before
// cleanup that may overwrite errno.
[[noreturn]] void network_failure(const std::string& what, int error_number) {
    throw Error(ErrorKind::Network, what + ": " + std::strerror(error_number));
}

// IPv4 address of `host`: a dotted literal directly, a name through the
// system resolver (hosts file, DNS) at every call, as a node may move.
in_addr resolve_ipv4(const std::string& host) {
    in_addr address{};
    // inet_pton returns 1 only for a valid dotted address; other text gives 0 and goes on to the
    // resolver.
    if (inet_pton(AF_INET, host.c_str(), &address) == 1)
        return address;
    addrinfo hints{};
    // Restricting the lookup to IPv4 is what makes the cast of ai_addr to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0 || found == nullptr) {
        throw Error(ErrorKind::Network, "cannot resolve host '" + host + "': " + gai_strerror(rc));
    }
    // The first result is taken, and copied out before the list that holds it is freed.
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return address;
}

// Owns one descriptor from constructor to destructor. Copying is deleted because two owners would
// close the same descriptor twice.
class PosixUdpSocket final : public DatagramSocket {
  public:
    PosixUdpSocket() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0)
            network_failure("cannot open a UDP socket", errno);
        const int on = 1;
        if (::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
            // errno is saved first, as close() may change it. The close is done by hand because a
            // destructor does not run when its constructor throws.
            const int error_number = errno;
            ::close(fd_);
            network_failure("cannot allow broadcast on the UDP socket", error_number);
        }
        // Bound now rather than at the first send, so that local_port() is
        // known from the start.
        sockaddr_in any{};
        // sin_port stays 0 from the braces, which asks the system to pick a free port.
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        if (::bind(fd_, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
            const int error_number = errno;
            ::close(fd_);
            network_failure("cannot bind the UDP socket", error_number);
        }
    }
    ~PosixUdpSocket() override { ::close(fd_); }
    PosixUdpSocket(const PosixUdpSocket&) = delete;
    PosixUdpSocket& operator=(const PosixUdpSocket&) = delete;

    void send_to(std::span<const std::uint8_t> datagram, const std::string& host,
                 std::uint16_t port) override {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        // A host that does not resolve throws here, before anything is sent.
        to.sin_addr = resolve_ipv4(host);
        ssize_t rc = 0;
        // A signal can interrupt the call before the datagram goes out; only that case is retried.
        do {
            rc = ::sendto(fd_, datagram.data(), datagram.size(), 0,
                          reinterpret_cast<const sockaddr*>(&to), sizeof to);
        } while (rc < 0 && errno == EINTR);
        // The negative result must be handled before the cast to size_t below, which would turn -1
        // into a huge count.
        if (rc < 0) {
            network_failure("send to " + host + ":" + std::to_string(port) + " failed", errno);
        }
        if (static_cast<std::size_t>(rc) != datagram.size()) {
            throw Error(ErrorKind::Network,
                        "send to " + host + ":" + std::to_string(port) + " was cut short");
        }
    }

    std::uint16_t local_port() const override {
        sockaddr_in self{};
        socklen_t size = sizeof self;
        // Failure is reported as port 0, which no bound socket has, instead of an exception.
        if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&self), &size) != 0)
            return 0;
        return ntohs(self.sin_port);
    }

  private:
    int fd_ = -1;
};

}  // namespace

std::unique_ptr<DatagramSocket> open_udp_broadcast_socket() {
    return std::make_unique<PosixUdpSocket>();
}

}  // namespace artnet
