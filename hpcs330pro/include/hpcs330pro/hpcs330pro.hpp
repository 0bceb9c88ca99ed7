#pragma once
// Driver of the Hopoocolor HPCS-330Pro family of spectrometers (HPCS-330Pro,
// HPCS-330UV) on their USB CDC serial port.
//
//   hpcs::HPCS330Pro dev;                 // first candidate port; wakes the device
//   auto [record, frame] = dev.measure(); // start, poll, result frame, decode
//   dev.close();
//
// Every request is one fixed-time exchange (`_cmd`): empty the receive buffer,
// write the frame, wait, take what arrived. A reader thread moves bytes from
// the port into the receive buffer. All operations may be called from any
// thread; a measurement holds the command lock from start to decoded record.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "hpcs330pro/clock.hpp"
#include "hpcs330pro/errors.hpp"
#include "hpcs330pro/measurement.hpp"
#include "hpcs330pro/metrics_table.hpp"
#include "hpcs330pro/port_candidates.hpp"

namespace hpcs {

namespace detail {
class Transport;
}

class HPCS330Pro {
  public:
    // Opens `port` (the first candidate when empty), starts the reader and
    // runs the wake procedure: at least 1.4 s, up to about 13.5 s for a
    // device that never answers. Throws PortNotFoundError, DeviceBusyError,
    // DeviceAsleepError (port closed again) or IoError for the system's own
    // failures. `clock` defaults to the system clock.
    explicit HPCS330Pro(std::string port = {}, std::shared_ptr<Clock> clock = nullptr);
    ~HPCS330Pro();  // closes
    HPCS330Pro(const HPCS330Pro&) = delete;
    HPCS330Pro& operator=(const HPCS330Pro&) = delete;

    // The port the driver opened.
    const std::string& port() const { return port_; }

    // True when the device answers the heartbeat with exactly 8C ED. 0.5 s.
    bool ping();

    // The device's integration time in microseconds, or none when its reply
    // is shorter than 6 bytes. 0.5 s.
    std::optional<std::uint32_t> integration_us();

    // One measurement under the command lock: start (up to three tries),
    // status polls until finished or `timeout_s`, result frame, decode.
    // Throws DeviceAsleepError, TimeoutError or IoError; the object stays
    // open and usable afterwards.
    MeasureResult measure(int mode = 1, double timeout_s = 120.0);

    // Stops the reader, then releases the port. Idempotent, never throws,
    // takes no lock; an exchange running on another thread fails on its
    // next write or sees no reply.
    void close();

    // Decodes a result frame; see decode_frame.
    static Measurement decode(std::span<const std::uint8_t> frame) { return decode_frame(frame); }

    // Candidate ports of this machine, in the order the driver tries them.
    static std::vector<std::string> _port_candidates() { return port_candidates(); }

    // --- transport and protocol pieces, public for tools and tests ---

    // One exchange: under the command lock empty the receive buffer, write
    // `frame`, wait `wait` seconds in full, return a copy of the buffer.
    Bytes _cmd(std::span<const std::uint8_t> frame, double wait = 0.5);
    // One write of `data`; throws IoError when the port is released or fails.
    void _write(std::span<const std::uint8_t> data);
    // Drives DTR and RTS together (the whole modem-control word on POSIX).
    void _set_dtr_rts(bool on);
    // Bytes now in the receive buffer.
    std::size_t _rx_size() const;

  private:
    void _reader();
    void _wake();
    Bytes _read_result();
    bool _read_stream(std::size_t n, double total_timeout = 30.0, double stall = 4.0);
    bool _wait_for_bytes(std::size_t n, double limit_s);
    bool _start(int mode);
    void _poll_until_finished(double timeout_s);
    void _rx_clear();
    Bytes _rx_copy(std::size_t max_bytes) const;

    std::string port_;
    std::shared_ptr<Clock> clock_;
    std::recursive_mutex _lock;
    std::unique_ptr<detail::Transport> transport_;
    mutable std::mutex rx_mutex_;
    Bytes rx;
    std::atomic<bool> _alive{false};
    std::thread reader_;
    std::mutex close_mutex_;
};

}  // namespace hpcs
