#pragma once
// A socket bound to a free port on 127.0.0.1, for the benchmarks' peers:
// nothing they measure ever leaves this machine.
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrelo::bench {

class LoopbackSocket {
  public:
    // SOCK_DGRAM for a receiver; SOCK_STREAM listens with a backlog that
    // takes connections without ever accepting them.
    explicit LoopbackSocket(int type) {
        fd_ = ::socket(AF_INET, type, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof local;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&local), size) != 0 ||
            (type == SOCK_STREAM && ::listen(fd_, 16) != 0) ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size) != 0) {
            throw std::runtime_error("cannot bind a socket on 127.0.0.1");
        }
        port_ = ntohs(local.sin_port);
    }
    ~LoopbackSocket() { ::close(fd_); }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    int fd() const { return fd_; }
    int port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace tavrelo::bench
