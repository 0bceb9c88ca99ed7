#include "hpcs330pro/port_candidates.hpp"

#include <algorithm>
#include <string_view>

#include "transport.hpp"

namespace hpcs {
namespace {

bool starts_with(std::string_view name, std::string_view prefix) {
    return name.substr(0, prefix.size()) == prefix;
}

}  // namespace

PortSystem host_port_system() {
#if defined(_WIN32)
    return PortSystem::Windows;
#elif defined(__APPLE__)
    return PortSystem::MacOS;
#else
    return PortSystem::Linux;
#endif
}

std::vector<std::string> candidates_from_dev_entries(const std::vector<std::string>& entries,
                                                     PortSystem system) {
    // The patterns are "prefix*": a glob star also matches the empty rest.
    std::vector<std::string_view> prefixes;
    if (system == PortSystem::MacOS) {
        prefixes = {"cu.usbmodem"};
    } else if (system == PortSystem::Linux) {
        prefixes = {"ttyACM", "ttyUSB"};
    }
    std::vector<std::string> found;
    for (std::string_view prefix : prefixes) {
        for (const std::string& entry : entries) {
            if (starts_with(entry, prefix)) {
                found.push_back("/dev/" + entry);
            }
        }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

std::vector<std::string> port_candidates() {
    if (host_port_system() == PortSystem::Windows) {
        return detail::enumerate_serial_ports();
    }
    return candidates_from_dev_entries(
        detail::list_dev_entries().value_or(std::vector<std::string>{}), host_port_system());
}

std::string find_port() {
    std::vector<std::string> candidates = port_candidates();
    return candidates.empty() ? std::string() : candidates.front();
}

}  // namespace hpcs
