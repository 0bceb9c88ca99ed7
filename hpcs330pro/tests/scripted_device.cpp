/*
 * Plays the device end of a pseudo-terminal from a background thread. The constructor opens the
 * pair, sets it raw and starts run(), which cuts the incoming bytes into request frames, logs each
 * one and sends back what the handler returns for it. One mutex covers master_ and the request
 * log, because the test thread reads the log, sends and unplugs while the loop runs. The
 * destructor stops the loop before it closes the descriptors.
 */
#include "scripted_device.hpp"

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

namespace hpcs::testing {

ScriptedDevice::ScriptedDevice(Handler handler) : handler_(std::move(handler)) {
    std::array<char, 256> name{};
    if (::openpty(&master_, &slave_, name.data(), nullptr, nullptr) != 0) {
        throw std::runtime_error("openpty failed");
    }
    // A new pty is in cooked mode on the master side too: echo and newline
    // translation would corrupt binary frames.
    termios tio{};
    ::tcgetattr(master_, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(master_, TCSANOW, &tio);
    path_ = name.data();
    thread_ = std::thread([this] { run(); });
}

// The loop wakes from poll within about 5 ms, so the join is short unless the handler blocks.
// slave_ stays open until here, so the driver closing its own side does not hang up the master.
ScriptedDevice::~ScriptedDevice() {
    running_ = false;
    thread_.join();
    unplug();
    if (slave_ >= 0) {
        ::close(slave_);
    }
}

void ScriptedDevice::send(const Bytes& bytes) {
    std::lock_guard guard(mutex_);
    if (master_ >= 0) {
        (void)::write(master_, bytes.data(), bytes.size());
    }
}

std::vector<Bytes> ScriptedDevice::requests() const {
    std::lock_guard guard(mutex_);
    return requests_;
}

std::size_t ScriptedDevice::count(std::uint8_t command) const {
    std::size_t n = 0;
    for (const Bytes& r : requests()) {
        n += r.size() >= 2 && r[1] == command ? 1 : 0;
    }
    return n;
}

void ScriptedDevice::unplug() {
    std::lock_guard guard(mutex_);
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

void ScriptedDevice::run() {
    Bytes pending;
    while (running_) {
        int fd = -1;
        {
            std::lock_guard guard(mutex_);
            fd = master_;
        }
        if (fd < 0) {
            return;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5) <= 0 || (p.revents & POLLIN) == 0) {
            continue;
        }
        std::array<std::uint8_t, 4096> buffer{};
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got <= 0) {
            continue;
        }
        pending.insert(pending.end(), buffer.begin(), buffer.begin() + got);
        // Requests: 8C cmd, plus an argument byte for start (0E) and result (13).
        while (pending.size() >= 2) {
            // Bytes 8C ED 8C 0E 05 split into 8C ED and 8C 0E 05; with only 8C 0E in hand the loop
            // waits for the argument.
            const std::size_t size = pending[1] == 0x0E || pending[1] == 0x13 ? 3 : 2;
            if (pending.size() < size) {
                break;
            }
            Bytes request(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(size));
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(size));
            {
                std::lock_guard guard(mutex_);
                requests_.push_back(request);
            }
            // Called with the mutex free: send() takes the same non-recursive lock, and a handler
            // may itself call send() or count().
            const Bytes reply = handler_(request);
            if (!reply.empty()) {
                send(reply);
            }
        }
    }
}

Bytes heartbeat_only(const Bytes& request) {
    return request == Bytes{0x8C, 0xED} ? request : Bytes{};
}

}  // namespace hpcs::testing
