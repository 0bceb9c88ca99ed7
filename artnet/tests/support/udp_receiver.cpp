/*
 * Binds a loopback UDP socket to a port the system picks and hands arriving datagrams back as byte
 * vectors. Reads poll with a time limit first, so a missing datagram yields nothing instead of
 * blocking the test, and draining repeats the single read until it comes back empty.
 */
#include "udp_receiver.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "socket_compat.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace artnet::testing {

UdpReceiver::UdpReceiver() {
    fd_ = open_udp_socket();
    if (fd_ < 0)
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    local.sin_port = 0;
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        // Copied before close_socket, which may change errno.
        const std::string reason = std::strerror(errno);
        close_socket(fd_);
        throw std::runtime_error("bind 127.0.0.1: " + reason);
    }
    socklen_t size = sizeof local;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size);
    port_ = ntohs(local.sin_port);
}

UdpReceiver::~UdpReceiver() {
    close_socket(fd_);
}

std::optional<Datagram> UdpReceiver::receive(std::chrono::milliseconds timeout) {
    return receive_on(fd_, timeout);
}

std::optional<Datagram> receive_on(int fd, std::chrono::milliseconds timeout) {
    if (!readable(fd, static_cast<int>(timeout.count())))
        return std::nullopt;
    // Larger than any UDP payload over IPv4 (65507 bytes), so nothing is cut off. An empty
    // datagram gives an empty vector, not nullopt.
    Datagram datagram(65536);
    const int n = receive_into(fd, datagram.data(), static_cast<int>(datagram.size()));
    if (n < 0)
        return std::nullopt;
    datagram.resize(static_cast<std::size_t>(n));
    return datagram;
}

std::vector<Datagram> UdpReceiver::receive_all(std::chrono::milliseconds quiet) {
    std::vector<Datagram> all;
    // The limit starts anew after each datagram, so a steady sender can keep this going far longer
    // than `quiet`.
    while (auto datagram = receive(quiet))
        all.push_back(std::move(*datagram));
    return all;
}

int open_descriptor_count() {
#ifdef _WIN32
    // The process's handles: a socket left open is one of them.
    DWORD handles = 0;
    ::GetProcessHandleCount(::GetCurrentProcess(), &handles);
    return static_cast<int>(handles);
#endif
    // The iterator's own descriptor is counted too, so compare two counts rather than reading one
    // as exact.
    int count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

}  // namespace artnet::testing
