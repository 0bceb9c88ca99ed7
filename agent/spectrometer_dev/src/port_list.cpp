// Port entries for the screens: the simulated device, then serial ports.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "tavrelo/spectrometer_dev/port_list.hpp"

namespace tavrelo {
namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Shell-glob prefixes of the device nodes a spectrometer's USB CDC port
// appears as. On macOS "cu.usbmodem*" is inside "cu.usb*"; both are listed
// because both are named, and each node is taken once either way.
std::vector<std::string_view> node_prefixes(hpcs::PortSystem system) {
    if (system == hpcs::PortSystem::MacOS) {
        return {"cu.usbmodem", "cu.usb"};
    }
    return {"ttyACM", "ttyUSB"};
}

std::vector<std::string> with_label_first(std::vector<std::string> ports) {
    std::sort(ports.begin(), ports.end());
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    ports.insert(ports.begin(), std::string(kFakeDeviceLabel));
    return ports;
}

std::vector<std::string> dev_entries() {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/dev", ec), end; !ec && it != end;
         it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    return names;
}

}  // namespace

bool is_fake_entry(std::string_view entry) {
    return starts_with(entry, "Fake");
}

std::vector<std::string> port_entries_from_dev(const std::vector<std::string>& dev_entries,
                                               hpcs::PortSystem system) {
    const auto prefixes = node_prefixes(system);
    std::vector<std::string> ports;
    for (const std::string& name : dev_entries) {
        const bool matches = std::any_of(prefixes.begin(), prefixes.end(),
                                         [&](std::string_view p) { return starts_with(name, p); });
        if (matches) {
            ports.push_back("/dev/" + name);
        }
    }
    return with_label_first(std::move(ports));
}

std::vector<std::string> port_entries_from_enumeration(
    const std::optional<std::vector<std::string>>& port_names) {
    return with_label_first(port_names.value_or(std::vector<std::string>{}));
}

std::vector<std::string> list_ports() {
    const hpcs::PortSystem system = hpcs::host_port_system();
    if (system == hpcs::PortSystem::Windows) {
        return port_entries_from_enumeration(enumerate_serial_ports());
    }
    return port_entries_from_dev(dev_entries(), system);
}

}  // namespace tavrelo
