/*
 * Turns a raw command payload into the acknowledgement to send back and, only for an object with
 * an accepted type, the parsed command itself.
 */
#include "tavrelo/mqtt_link/command_check.hpp"

#include <algorithm>

#include "tavrelo/json_read.hpp"
#include "tavrelo/utf8_text.hpp"

namespace tavrelo::mqtt {
namespace {

using json::Json;

Json bad_json_ack() {
    Json ack = Json::object();
    ack["cmd"] = "?";
    ack["ok"] = false;
    ack["error"] = "bad json";
    return ack;
}

bool is_accepted_type(const Json& type) {
    if (!type.is_string())
        return false;
    // get_ref throws on a non-string value, so the check above must come first.
    const auto& name = type.get_ref<const std::string&>();
    return std::find(CMD_TYPES.begin(), CMD_TYPES.end(), name) != CMD_TYPES.end();
}

}  // namespace

CommandCheck check_command(std::string_view payload) {
    const std::string text = repair_utf8(payload);
    // Depth is measured on the text, so an over-deep payload is refused before the parser sees it.
    if (json::nests_deeper_than(text, kMaxCommandDepth))
        return {bad_json_ack(), std::nullopt};

    // Malformed text yields a discarded value, which is no object and so also gets the "bad json"
    // answer.
    Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    // A list, number or string is valid JSON but no command.
    if (!parsed.is_object())
        return {bad_json_ack(), std::nullopt};

    const auto type_it = parsed.find("type");
    // A missing type becomes null and is refused as unknown; {"type": 5} is refused too, with 5
    // echoed in "cmd".
    const Json type = type_it == parsed.end() ? Json() : *type_it;
    Json ack = Json::object();
    ack["cmd"] = type;
    if (!is_accepted_type(type)) {
        ack["ok"] = false;
        ack["error"] = "unknown type";
        return {std::move(ack), std::nullopt};
    }
    ack["ok"] = true;
    return {std::move(ack), std::move(parsed)};
}

}  // namespace tavrelo::mqtt
