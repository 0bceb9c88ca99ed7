#include "hpcs330pro/hpcs330pro.hpp"

#include <array>
#include <chrono>
#include <cstdio>

#include "byte_order.hpp"
#include "transport.hpp"

namespace hpcs {
namespace {

// Request frames: sync byte 0x8C, command byte, and for start the mode.
constexpr std::array<std::uint8_t, 2> kHeartbeat{0x8C, 0xED};
constexpr std::array<std::uint8_t, 2> kWakeCmd{0x8C, 0x25};
constexpr std::array<std::uint8_t, 2> kIntegration{0x8C, 0x05};
constexpr std::array<std::uint8_t, 2> kStatus{0x8C, 0x03};
constexpr std::array<std::uint8_t, 3> kResultRequest{0x8C, 0x13, 0x31};
constexpr std::uint8_t kStartCmd = 0x0E;

// Protocol timing of the device, in seconds.
constexpr double kReplyWait = 0.5;
constexpr double kStatusWait = 0.25;
constexpr double kLineToggle = 0.3;  // each half of the DTR/RTS pulse, and the settle after it
constexpr double kAfterWake = 0.3;   // between a wake command and the next heartbeat
constexpr double kBetweenAttempts = 1.0;
constexpr int kWakeAttempts = 4;
constexpr int kStartTries = 3;
constexpr double kStartRetryPause = 0.8;
constexpr double kHeaderWait = 5.0;
constexpr double kPollInterval = 0.03;

// The reader polls an idle port this often: a byte waits at most this long.
constexpr auto kReaderIdle = std::chrono::milliseconds(10);
constexpr std::size_t kReadChunk = 65536;

// Result frames: 8C 13, payload length big-endian, payload of 512..8192.
constexpr std::size_t kMinPayload = 512;
constexpr std::size_t kMaxPayload = 8192;
// The HPCS-330Pro payload: the length assumed for a result without header.
constexpr std::size_t kProPayload = 3076;
constexpr std::array<std::uint8_t, 4> kProHeader{0x8C, 0x13, 0x0C, 0x04};
constexpr std::array<std::uint8_t, 4> kNameMagic{'H', 'P', 'C', 'S'};

std::string hex_lower(const Bytes& bytes) {
    std::string text;
    for (std::uint8_t b : bytes) {
        std::array<char, 3> digits{};
        std::snprintf(digits.data(), digits.size(), "%02x", b);
        text += digits.data();
    }
    return text;
}

std::string unexpected_result(const Bytes& head) {
    return "неожиданный ответ на запрос результата: " + (head.empty() ? "пусто" : hex_lower(head));
}

bool begins_with(const Bytes& bytes, std::span<const std::uint8_t> prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

}  // namespace

HPCS330Pro::HPCS330Pro(std::string port, std::shared_ptr<Clock> clock)
    : port_(std::move(port)), clock_(clock ? std::move(clock) : system_clock()) {
    if (port_.empty()) {
        port_ = find_port();
        if (port_.empty()) {
            throw PortNotFoundError(
                "не найден последовательный порт прибора (macOS: /dev/cu.usbmodem*, Linux: "
                "/dev/ttyACM*, Windows: COM*) — прибор подключён?");
        }
    }
    transport_ = detail::open_transport(port_);
    _alive = true;
    reader_ = std::thread([this] { _reader(); });
    try {
        _wake();
    } catch (...) {
        close();
        throw;
    }
}

HPCS330Pro::~HPCS330Pro() {
    close();
}

void HPCS330Pro::close() {
    std::lock_guard guard(close_mutex_);
    _alive = false;
    // The reader is joined before the port is released: it never reads a
    // descriptor that has been closed (and possibly reused by another file).
    if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id()) {
        reader_.join();
    }
    if (transport_) {
        transport_->release();
    }
}

void HPCS330Pro::_reader() {
    Bytes chunk(kReadChunk);
    while (_alive) {
        const std::ptrdiff_t got = transport_->read_some(chunk);
        if (got < 0) {
            return;  // unplugged or released: no more bytes will come
        }
        if (got == 0) {
            std::this_thread::sleep_for(kReaderIdle);
            continue;
        }
        std::lock_guard guard(rx_mutex_);
        rx.insert(rx.end(), chunk.begin(), chunk.begin() + got);
    }
}

void HPCS330Pro::_rx_clear() {
    std::lock_guard guard(rx_mutex_);
    rx.clear();
}

Bytes HPCS330Pro::_rx_copy(std::size_t max_bytes) const {
    std::lock_guard guard(rx_mutex_);
    const std::size_t count = std::min(max_bytes, rx.size());
    return Bytes(rx.begin(), rx.begin() + static_cast<std::ptrdiff_t>(count));
}

std::size_t HPCS330Pro::_rx_size() const {
    std::lock_guard guard(rx_mutex_);
    return rx.size();
}

void HPCS330Pro::_write(std::span<const std::uint8_t> data) {
    transport_->write(data);
}

void HPCS330Pro::_set_dtr_rts(bool on) {
    transport_->set_dtr_rts(on);
}

Bytes HPCS330Pro::_cmd(std::span<const std::uint8_t> frame, double wait) {
    std::lock_guard guard(_lock);
    _rx_clear();
    _write(frame);
    clock_->sleep(wait);
    return _rx_copy(SIZE_MAX);
}

bool HPCS330Pro::ping() {
    const Bytes reply = _cmd(kHeartbeat, kReplyWait);
    return reply.size() == kHeartbeat.size() && begins_with(reply, kHeartbeat);
}

std::optional<std::uint32_t> HPCS330Pro::integration_us() {
    constexpr std::size_t kValueOffset = 2;
    const Bytes reply = _cmd(kIntegration, kReplyWait);
    if (reply.size() < kValueOffset + 4) {
        return std::nullopt;
    }
    return detail::load_u32_le(reply, kValueOffset);
}

void HPCS330Pro::_wake() {
    for (int attempt = 1; attempt <= kWakeAttempts; ++attempt) {
        _set_dtr_rts(false);
        clock_->sleep(kLineToggle);
        _set_dtr_rts(true);
        clock_->sleep(kLineToggle);
        clock_->sleep(kLineToggle);
        if (ping()) {
            return;
        }
        if (attempt >= 2) {
            _cmd(kWakeCmd, kReplyWait);
            clock_->sleep(kAfterWake);
            if (ping()) {
                return;
            }
        }
        clock_->sleep(kBetweenAttempts);
    }
    close();
    throw DeviceAsleepError(
        "прибор не отвечает на heartbeat — вероятно, уснул или занят приложением телефона. "
        "Разбудите кнопкой и повторите.");
}

bool HPCS330Pro::_start(int mode) {
    const std::array<std::uint8_t, 3> start{0x8C, kStartCmd, static_cast<std::uint8_t>(mode)};
    for (int attempt = 0; attempt < kStartTries; ++attempt) {
        if (!_cmd(start, kReplyWait).empty()) {
            return true;
        }
        _cmd(kWakeCmd, kReplyWait);
        clock_->sleep(kStartRetryPause);
    }
    return false;
}

void HPCS330Pro::_poll_until_finished(double timeout_s) {
    constexpr std::size_t kFlagOffset = 3;
    const double begin = clock_->now();
    while (clock_->now() - begin < timeout_s) {
        const Bytes reply = _cmd(kStatus, kStatusWait);
        if (reply.size() > kFlagOffset && reply[kFlagOffset] == 1) {
            return;
        }
    }
    throw TimeoutError("замер не завершился вовремя");
}

MeasureResult HPCS330Pro::measure(int mode, double timeout_s) {
    std::lock_guard guard(_lock);
    if (!_start(mode)) {
        throw DeviceAsleepError(
            "прибор молчит (старт замера) — уснул глубже, чем будит протокол: нажмите кнопку на "
            "корпусе или переподключите USB");
    }
    _poll_until_finished(timeout_s);
    Bytes frame = _read_result();
    _rx_clear();
    Measurement record = decode(frame);
    return {std::move(record), std::move(frame)};
}

bool HPCS330Pro::_wait_for_bytes(std::size_t n, double limit_s) {
    const double begin = clock_->now();
    while (_rx_size() < n) {
        if (clock_->now() - begin >= limit_s) {
            return false;
        }
        clock_->sleep(kPollInterval);
    }
    return true;
}

Bytes HPCS330Pro::_read_result() {
    _rx_clear();
    _write(kResultRequest);
    _wait_for_bytes(4, kHeaderWait);
    const Bytes head = _rx_copy(4);

    if (head.size() == 4 && head[0] == 0x8C && head[1] == 0x13) {
        const std::size_t length = (static_cast<std::size_t>(head[2]) << 8U) | head[3];
        if (length < kMinPayload || length > kMaxPayload) {
            throw IoError("некорректная длина кадра: " + std::to_string(length));
        }
        const std::size_t total = 4 + length;
        if (!_read_stream(total)) {
            throw IoError("кадр не дочитался: " + std::to_string(_rx_size()) + "/" +
                          std::to_string(total));
        }
        return _rx_copy(total);
    }
    if (head.size() == 4 && begins_with(head, kNameMagic)) {
        if (!_read_stream(kProPayload)) {
            throw IoError("кадр (без заголовка) не дочитался: " + std::to_string(_rx_size()) + "/" +
                          std::to_string(kProPayload));
        }
        Bytes frame(kProHeader.begin(), kProHeader.end());
        const Bytes payload = _rx_copy(kProPayload);
        frame.insert(frame.end(), payload.begin(), payload.end());
        return frame;
    }
    throw IoError(unexpected_result(head));
}

bool HPCS330Pro::_read_stream(std::size_t n, double total_timeout, double stall) {
    const double begin = clock_->now();
    std::size_t last_length = 0;
    double last_growth = begin;
    while (_rx_size() < n) {
        const double now = clock_->now();
        if (now - begin > total_timeout) {
            return false;
        }
        const std::size_t length = _rx_size();
        if (length > last_length) {
            last_length = length;
            last_growth = now;
        } else if (now - last_growth > stall) {
            return false;
        }
        clock_->sleep(kPollInterval);
    }
    return true;
}

}  // namespace hpcs
