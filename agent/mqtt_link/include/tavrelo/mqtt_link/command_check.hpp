#pragma once
// Validation of a payload received on the cmd topic: pure, so that it can be
// tested and fuzzed without a broker. The link publishes `ack` on the evt
// topic for every message and hands `command` on only when it is present.
#include <array>
#include <optional>
#include <string_view>

#include "tavrelo/json_text.hpp"

namespace tavrelo::mqtt {

// The command types the link accepts, in this order.
inline constexpr std::array<std::string_view, 4> CMD_TYPES = {"set_levels", "fade", "blackout",
                                                              "measure"};

// Deepest nesting of arrays and objects a command may have. A real command
// is three levels deep ({"channels": [{...}]}); the limit keeps every
// recursive copy or walk of an accepted command far from the stack's end.
inline constexpr int kMaxCommandDepth = 64;

struct CommandCheck {
    json::Json ack;                     // the acknowledgement, members in order
    std::optional<json::Json> command;  // the parsed object, when accepted
};

// Decodes `payload` as UTF-8 (ill-formed sequences become U+FFFD), parses it
// as JSON and checks its "type":
//   accepted:            {"cmd": type, "ok": true}
//   not a JSON object:   {"cmd": "?", "ok": false, "error": "bad json"}
//   type missing/unknown {"cmd": type as received or null, "ok": false, "error": "unknown type"}
CommandCheck check_command(std::string_view payload);

}  // namespace tavrelo::mqtt
