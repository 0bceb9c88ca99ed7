// Random payloads on the cmd topic: the check never crashes, always yields a
// well-formed acknowledgement, and hands on only objects of an accepted type.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tavrelo/json_text.hpp"
#include "tavrelo/mqtt_link/command_check.hpp"

using tavrelo::json::Json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view payload(reinterpret_cast<const char*>(data), size);
    const auto check = tavrelo::mqtt::check_command(payload);
    const Json& ack = check.ack;
    if (!ack.is_object() || !ack.contains("cmd") || !ack["ok"].is_boolean())
        std::abort();
    const bool ok = ack["ok"].get<bool>();
    if (ok != check.command.has_value())
        std::abort();
    if (ok) {
        const Json& type = (*check.command)["type"];
        const auto& types = tavrelo::mqtt::CMD_TYPES;
        if (!type.is_string() ||
            std::find(types.begin(), types.end(), type.get<std::string>()) == types.end())
            std::abort();
    } else if (!ack["error"].is_string()) {
        std::abort();
    }
    // What goes back on the wire must read back as the same JSON.
    const std::string text = tavrelo::json::dump_one_line(ack);
    if (Json::parse(text, nullptr, false).is_discarded())
        std::abort();
    return 0;
}
