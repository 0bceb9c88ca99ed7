#pragma once
// The port entries the Spectrometer screen and the Settings self-check offer:
// the simulated device first, then the serial ports a spectrometer may be on.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <hpcs330pro/port_candidates.hpp>

namespace tavrelo {

// Label of the simulated device; any entry that begins with "Fake" selects it.
inline constexpr std::string_view kFakeDeviceLabel = "Fake-устройство (без железа)";

bool is_fake_entry(std::string_view entry);

// The entries for a POSIX system from the bare names of /dev ("ttyACM0",
// "cu.usbmodem1101", ...): macOS "/dev/cu.usbmodem*" or "/dev/cu.usb*",
// Linux "/dev/ttyACM*" or "/dev/ttyUSB*"; each node once, sorted as plain
// strings, after the simulated device.
std::vector<std::string> port_entries_from_dev(const std::vector<std::string>& dev_entries,
                                               hpcs::PortSystem system);

// The entries for Windows from the enumerated serial-port names (none when
// the enumeration failed), sorted as plain strings, after the simulated device.
std::vector<std::string> port_entries_from_enumeration(
    const std::optional<std::vector<std::string>>& port_names);

// The serial ports the platform enumerates (Windows), or none when the
// enumeration fails. Always none on other systems.
std::optional<std::vector<std::string>> enumerate_serial_ports();

// This machine's entries; a new list on every call.
std::vector<std::string> list_ports();

}  // namespace tavrelo
