// The emulated device: a pty pair served by one thread.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "hpcs_emulator/emulator.hpp"

namespace hpcs_emu {
namespace {

// Reads errno, so it must be called before anything that may change it. The error is returned, not
// thrown, which lets the constructor release descriptors first.
std::system_error os_error(const char* what) {
    return std::system_error(errno, std::generic_category(), what);
}

// Setting the descriptor to -1 makes a repeated close do nothing; stop() relies on this when it
// runs twice.
void close_fd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// An unknown command counts as two bytes, so it leaves the buffer as one request and gets no
// reply.
std::size_t frame_length(std::uint8_t command) {
    // Start carries the mode byte, the result request its fixed 0x31.
    return (command == kStart || command == kResult) ? 3 : 2;
}

// The NaN option overrides the metrics of supplied content as well as those of the default.
FrameContent content_for(const Options& options) {
    FrameContent c = options.content ? *options.content : default_content(options.model);
    if (options.nan_metrics) {
        c.metrics.fill(std::numeric_limits<float>::quiet_NaN());
    }
    return c;
}

}  // namespace

// From FF 8C ED 8C 0E come the requests FF and 8C ED; 8C 0E stays in `pending` until its mode byte
// arrives.
std::vector<Bytes> take_requests(Bytes& pending) {
    std::vector<Bytes> out;
    std::size_t at = 0;
    while (at < pending.size()) {
        std::size_t take = 1;  // a stray byte outside any frame
        if (pending[at] == kSync) {
            const std::size_t left = pending.size() - at;
            // The test for two bytes comes first, as the command byte may not be there to read
            // yet.
            if (left < 2 || left < frame_length(pending[at + 1])) {
                break;
            }
            take = frame_length(pending[at + 1]);
        }
        const auto first = pending.begin() + static_cast<std::ptrdiff_t>(at);
        out.emplace_back(first, first + static_cast<std::ptrdiff_t>(take));
        at += take;
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
    return out;
}

Emulator::Emulator(Options options) : options_(std::move(options)) {
    // Built before any descriptor is open, so content that build_result_frame rejects leaves
    // nothing to close.
    frame_ = build_result_frame(content_for(options_));

    char name[256] = {};
    if (::openpty(&master_fd_, &slave_keepalive_fd_, name, nullptr, nullptr) != 0) {
        throw os_error("openpty");
    }
    slave_path_ = name;
    // A new pty is in cooked mode: it would echo our replies back to us and
    // translate CR/LF inside binary frames.
    termios tio{};
    if (::tcgetattr(master_fd_, &tio) != 0 ||
        (::cfmakeraw(&tio), ::tcsetattr(master_fd_, TCSANOW, &tio)) != 0) {
        // Saved before the closes, which could overwrite errno.
        const auto err = os_error("raw mode on the pty");
        close_fd(master_fd_);
        close_fd(slave_keepalive_fd_);
        throw err;
    }
    // The slave descriptor from openpty stays open (and is never read) so
    // that the pty does not hang up between two driver connections.
    ::fcntl(master_fd_, F_SETFL, ::fcntl(master_fd_, F_GETFL) | O_NONBLOCK);
    // The destructor does not run when a constructor throws, so both pty descriptors are closed by
    // hand on failure.
    if (::pipe(wake_pipe_) != 0) {
        const auto err = os_error("pipe");
        close_fd(master_fd_);
        close_fd(slave_keepalive_fd_);
        throw err;
    }
    // Set before the thread starts; otherwise run() could see false and end at once.
    running_ = true;
    thread_ = std::thread([this] { run(); });
}

Emulator::~Emulator() {
    stop();
}

// The order matters: clear the flag, wake the thread, join it, and only then close the descriptors
// it polls. Must not be called from the emulator thread, which cannot join itself.
void Emulator::stop() {
    if (thread_.joinable()) {
        running_ = false;
        const char byte = 1;
        // This byte is never read, so the pipe stays readable and every later poll on it, in
        // run(), wait_or_stop() or write_all(), returns at once.
        [[maybe_unused]] const auto n = ::write(wake_pipe_[1], &byte, 1);
        thread_.join();
    }
    close_fd(master_fd_);
    close_fd(slave_keepalive_fd_);
    close_fd(wake_pipe_[0]);
    close_fd(wake_pipe_[1]);
}

// Hands out a copy taken under the lock, so the caller can walk it while the thread keeps logging.
std::vector<Request> Emulator::requests() const {
    std::lock_guard lock(log_mutex_);
    return log_;
}

std::size_t Emulator::count(std::uint8_t command) const {
    std::lock_guard lock(log_mutex_);
    return static_cast<std::size_t>(
        std::count_if(log_.begin(), log_.end(), [command](const Request& r) {
            // Stray single bytes are in the log too; the size test keeps them out of the count and
            // guards bytes[1].
            return r.bytes.size() >= 2 && r.bytes[0] == kSync && r.bytes[1] == command;
        }));
}

void Emulator::clear_requests() {
    std::lock_guard lock(log_mutex_);
    log_.clear();
}

// `pending` lives across reads, so a frame split between two driver writes is still put together.
void Emulator::run() {
    Bytes pending;
    std::uint8_t chunk[4096];
    while (running_) {
        pollfd fds[2] = {{master_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
        // No timeout: the thread sleeps until the driver writes or stop() writes to the pipe.
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[1].revents != 0) {
            return;
        }
        if ((fds[0].revents & POLLIN) == 0) {
            // Hang-up or error without data: do not spin on it.
            wait_or_stop(std::chrono::milliseconds(10));
            continue;
        }
        const ssize_t got = ::read(master_fd_, chunk, sizeof chunk);
        if (got <= 0) {
            continue;
        }
        pending.insert(pending.end(), chunk, chunk + got);
        for (const Bytes& request : take_requests(pending)) {
            handle(request);
        }
    }
}

// The request is logged before the delay and the write, so a driver that already holds its reply
// will find the request in the log. `answered` therefore means that a reply was prepared.
void Emulator::handle(const Bytes& request) {
    // Runs outside the lock, so a live_spectrum callback may call requests() or count() without
    // deadlock.
    const Bytes reply = reply_for(request);
    {
        std::lock_guard lock(log_mutex_);
        log_.push_back({request, std::chrono::steady_clock::now(), !reply.empty()});
    }
    if (reply.empty() || !wait_or_stop(options_.reply_delay)) {
        return;
    }
    // request[1] exists here: reply_for returns nothing for a request shorter than two bytes.
    const bool paced = request[1] == kResult && options_.result_chunk > 0;
    if (!paced) {
        write_all(reply);
        return;
    }
    // A 10-byte reply with result_chunk 4 goes out as 4, 4 and 2 bytes, with a gap before the
    // second and the third.
    for (std::size_t at = 0; at < reply.size(); at += options_.result_chunk) {
        if (at > 0 && !wait_or_stop(options_.chunk_gap)) {
            return;
        }
        const std::size_t end = std::min(reply.size(), at + options_.result_chunk);
        if (!write_all(Bytes(reply.begin() + static_cast<std::ptrdiff_t>(at),
                             reply.begin() + static_cast<std::ptrdiff_t>(end)))) {
            return;
        }
    }
}

// Moves the device state on and returns the reply, where empty means silence. Runs on the emulator
// thread only, so the state needs no lock.
Bytes Emulator::reply_for(const Bytes& request) {
    if (request.size() < 2 || options_.asleep) {
        return {};
    }
    // Only the heartbeat looks at this; other commands are answered even before enough wakes have
    // arrived.
    const bool awake = wakes_seen_ >= options_.wake_commands_needed;
    switch (request[1]) {
        case kHeartbeat:
            if (!awake) {
                return {};
            }
            return options_.heartbeat_reply.value_or(Bytes{kSync, kHeartbeat});
        case kWake:
            ++wakes_seen_;
            return {kSync, kWake};
        case kIntegration: {
            if (options_.integration_reply) {
                return *options_.integration_reply;
            }
            const std::uint32_t us = options_.integration_us;
            // The default 100000 is 0x000186A0 and goes out as A0 86 01 00.
            return {kSync,
                    kIntegration,
                    static_cast<std::uint8_t>(us & 0xFFU),
                    static_cast<std::uint8_t>((us >> 8U) & 0xFFU),
                    static_cast<std::uint8_t>((us >> 16U) & 0xFFU),
                    static_cast<std::uint8_t>(us >> 24U)};
        }
        case kStart:
            ++starts_seen_;
            // An ignored start returns before the state changes, so an earlier measurement and its
            // finished flag stay as they were.
            if (starts_seen_ <= options_.ignored_starts) {
                return {};
            }
            measuring_ = true;
            finished_ = false;
            polls_in_measurement_ = 0;
            // The frame is rebuilt at the start, so repeated result requests return the same
            // spectrum until the next accepted start.
            if (options_.live_spectrum) {
                FrameContent content = content_for(options_);
                content.spectrum = options_.live_spectrum();
                frame_ = build_result_frame(content);
            }
            return {kSync, kStart, request[2]};
        case kStatus:
            // Polls count only while a measurement runs. With busy_polls = 2 the first two polls
            // answer 0 and the third answers 1, which then holds until the next accepted start.
            if (measuring_ && !options_.never_finishes &&
                ++polls_in_measurement_ > options_.busy_polls) {
                measuring_ = false;
                finished_ = true;
            }
            return {kSync, kStatus, 0x00, static_cast<std::uint8_t>(finished_ ? 1 : 0)};
        case kResult: {
            if (request[2] != kResultArg) {
                return {};
            }
            // Sent as it is: headerless and truncate_after do not apply to it.
            if (options_.result_reply) {
                return *options_.result_reply;
            }
            // The header is dropped first, so truncate_after counts the bytes really sent. The
            // result is returned whether or not a measurement has finished.
            Bytes out(frame_.begin() +
                          (options_.headerless ? static_cast<std::ptrdiff_t>(kHeaderSize) : 0),
                      frame_.end());
            if (options_.truncate_after && *options_.truncate_after < out.size()) {
                out.resize(*options_.truncate_after);
            }
            return out;
        }
        default:
            return {};
    }
}

// True when the delay has passed, false when stop() cut it short. A zero delay only reports
// whether the emulator still runs.
bool Emulator::wait_or_stop(std::chrono::milliseconds delay) {
    if (delay.count() <= 0) {
        return running_;
    }
    pollfd fd{wake_pipe_[0], POLLIN, 0};
    // A fixed deadline keeps a poll interrupted by a signal from lengthening the wait; the loop
    // polls again for what is left.
    const auto deadline = std::chrono::steady_clock::now() + delay;
    while (running_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return true;
        }
        if (::poll(&fd, 1, static_cast<int>(left.count())) > 0) {
            return false;
        }
    }
    return false;
}

// The master is non-blocking, so one write may take only part of the bytes; `done` marks where the
// next one goes on. Returns false on an error or a stop.
bool Emulator::write_all(const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size() && running_) {
        const ssize_t n = ::write(master_fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        // The slave's input queue is full: wait until the driver reads.
        pollfd fds[2] = {{master_fd_, POLLOUT, 0}, {wake_pipe_[0], POLLIN, 0}};
        // The pipe is watched here as well; without it stop() would hang in join() while the
        // driver is not reading.
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
            return false;
        }
        if (fds[1].revents != 0) {
            return false;
        }
    }
    return done == bytes.size();
}

}  // namespace hpcs_emu
