#pragma once
// Tests that make the system resolver look up a name must not let the query
// leave the machine: they run only where loopback is the sole interface, as
// inside `unshare --net` (scripts/test.sh runs every test that way).
#include <filesystem>
#include <string>

namespace artnet::testing {

inline bool only_loopback_interface() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net", error)) {
        if (entry.path().filename() != "lo")
            return false;
    }
    return !error;
}

inline constexpr const char* kNeedsNetns =
    "needs a network namespace with loopback only (run it under `unshare --net`)";

// RFC 6761 reserves .invalid: it never resolves.
inline constexpr const char* kUnresolvableHost = "no-such-host.invalid";

}  // namespace artnet::testing
