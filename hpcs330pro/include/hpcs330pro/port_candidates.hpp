#pragma once
// Where the driver looks for the spectrometer when no port is named.
#include <string>
#include <vector>

namespace hpcs {

enum class PortSystem { MacOS, Linux, Windows };

// The system the driver was built for.
PortSystem host_port_system();

// From the names of the entries of /dev (bare names such as "ttyACM0"), the
// candidate device paths: macOS "/dev/cu.usbmodem*"; Linux "/dev/ttyACM*" and
// "/dev/ttyUSB*". Sorted as plain strings (code-point order), so
// "/dev/ttyACM10" comes before "/dev/ttyACM2". Not for Windows, whose
// candidates keep the platform's enumeration order.
std::vector<std::string> candidates_from_dev_entries(const std::vector<std::string>& entries,
                                                     PortSystem system);

// The candidate ports of this machine: the /dev scan above on POSIX systems,
// the enumerated serial ports on Windows (empty when enumeration fails).
std::vector<std::string> port_candidates();

// The first candidate port, or an empty string when there is none.
std::string find_port();

}  // namespace hpcs
