#pragma once
// The byte pipe under the driver: POSIX terminal control on macOS and Linux,
// the Win32 communications API on Windows. One implementation is compiled.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace hpcs::detail {

class Transport {
  public:
    virtual ~Transport() = default;
    // Reads up to buffer.size() bytes without waiting: the count read, 0 when
    // nothing is there, a negative value when the port failed for good.
    virtual std::ptrdiff_t read_some(std::span<std::uint8_t> buffer) = 0;
    // One write; throws IoError when the port is released or the write fails.
    virtual void write(std::span<const std::uint8_t> data) = 0;
    // Drives DTR and RTS together; throws IoError on failure.
    virtual void set_dtr_rts(bool on) = 0;
    // Releases the port; idempotent, ignores the system's errors. Must not
    // run while read_some runs on another thread.
    virtual void release() noexcept = 0;
};

// Opens and configures `port` (raw 115200 8N1, exclusive, DTR and RTS up).
// Throws DeviceBusyError when another holder has the port, IoError otherwise.
std::unique_ptr<Transport> open_transport(const std::string& port);

// The message of a busy port, shared by both transports.
std::string busy_message(const std::string& port);

// POSIX: the names of the entries of /dev, or none when it cannot be read.
std::optional<std::vector<std::string>> list_dev_entries();

// Windows: the serial ports the system enumerates, in its order; empty when
// the enumeration fails.
std::vector<std::string> enumerate_serial_ports();

}  // namespace hpcs::detail
