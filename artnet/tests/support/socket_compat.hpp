#pragma once
// The few socket calls the test peers make, on POSIX and on Winsock alike.
// A socket is kept as an int on both: Winsock's handles fit.
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mutex>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace artnet::testing {

#ifdef _WIN32
using socklen_t = int;

// A UDP socket (as an int), Winsock started before the first one.
inline int open_udp_socket() {
    static std::once_flag started;
    std::call_once(started, [] {
        WSADATA data{};
        ::WSAStartup(MAKEWORD(2, 2), &data);
    });
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}
inline void close_socket(int fd) {
    ::closesocket(static_cast<SOCKET>(fd));
}
// True when a datagram waits on `fd` within `timeout_ms`.
inline bool readable(int fd, int timeout_ms) {
    WSAPOLLFD waiting{static_cast<SOCKET>(fd), POLLRDNORM, 0};
    return ::WSAPoll(&waiting, 1, timeout_ms) > 0;
}
inline int receive_into(int fd, void* buffer, int size) {
    return ::recv(static_cast<SOCKET>(fd), static_cast<char*>(buffer), size, 0);
}
inline int send_datagram(int fd, const void* data, int size, const sockaddr_in& to) {
    return ::sendto(static_cast<SOCKET>(fd), static_cast<const char*>(data), size, 0,
                    reinterpret_cast<const sockaddr*>(&to), sizeof to);
}
#else
inline int open_udp_socket() {
    return ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}
inline void close_socket(int fd) {
    ::close(fd);
}
inline bool readable(int fd, int timeout_ms) {
    pollfd waiting{fd, POLLIN, 0};
    return ::poll(&waiting, 1, timeout_ms) > 0;
}
inline int receive_into(int fd, void* buffer, int size) {
    return static_cast<int>(::recv(fd, buffer, static_cast<std::size_t>(size), 0));
}
inline int send_datagram(int fd, const void* data, int size, const sockaddr_in& to) {
    return static_cast<int>(::sendto(fd, data, static_cast<std::size_t>(size), 0,
                                     reinterpret_cast<const sockaddr*>(&to), sizeof to));
}
#endif

}  // namespace artnet::testing
