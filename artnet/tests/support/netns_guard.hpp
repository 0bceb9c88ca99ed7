#pragma once
// Tests that make the system resolver look up a name must not let the query
// leave the machine: they run only where loopback is the sole interface, as
// inside `unshare --net` (scripts/test.sh runs every test that way).
#include <fstream>
#include <string>

namespace artnet::testing {

// /proc/net/dev lists the interfaces of this network namespace (sysfs may
// still show the host's), two header lines first.
inline bool only_loopback_interface() {
    std::ifstream dev("/proc/net/dev");
    std::string line;
    int header = 2;
    bool any = false;
    while (std::getline(dev, line)) {
        if (header > 0) {
            --header;
            continue;
        }
        const auto colon = line.find(':');
        const auto begin = line.find_first_not_of(' ');
        if (colon == std::string::npos)
            return false;
        if (line.substr(begin, colon - begin) != "lo")
            return false;
        any = true;
    }
    return any;
}

inline constexpr const char* kNeedsNetns =
    "needs a network namespace with loopback only (run it under `unshare --net`)";

// RFC 6761 reserves .invalid: it never resolves.
inline constexpr const char* kUnresolvableHost = "no-such-host.invalid";

}  // namespace artnet::testing
