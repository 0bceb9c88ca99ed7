/*
 * Builds the topic names, client id and JSON messages the agent uses over MQTT. The functions keep
 * no state and depend only on their arguments. The "type" written into events is what event_kind()
 * in the outbox later reads to classify them.
 */
#include "tavrelo/mqtt_link/payloads.hpp"

#include "tavrelo/utf8_text.hpp"

namespace tavrelo::mqtt {
namespace {

// Longest connect failure text the Service screen and status bar show.
constexpr std::size_t kConnectFailureChars = 160;

}  // namespace

// For device "a1" the command topic is "tavrelo/agent/a1/cmd"; status and events differ only in
// the last part.
Topics topics_for(std::string_view device) {
    const std::string base = "tavrelo/agent/" + std::string(device) + "/";
    return {base + "cmd", base + "status", base + "evt"};
}

std::string client_id_for(std::string_view device) {
    return "tavrelo-agent-" + std::string(device);
}

// Looks at the ending alone, so of the three topics built above only the status one qualifies,
// whatever the device is called.
bool is_retained_topic(std::string_view topic) {
    return topic.ends_with("status");
}

Json status_message(bool online, std::string_view device, std::string_view version,
                    const Json& snapshot) {
    Json msg = Json::object();
    msg["online"] = online;
    msg["device"] = std::string(device);
    msg["app"] = "agent";
    msg["version"] = std::string(version);
    // An offline message keeps just the four fields above, even if a snapshot is given. Online,
    // the snapshot is merged last, so a key it shares with those fields replaces their value.
    if (online && snapshot.is_object()) {
        for (const auto& [key, value] : snapshot.items())
            msg[key] = value;
    }
    return msg;
}

Json spectrum_event(const std::vector<double>& nm, const std::vector<double>& vals,
                    const Json& metrics, std::string_view measured_at) {
    Json msg = Json::object();
    msg["type"] = "spectrum";
    msg["nm"] = nm;
    msg["vals"] = vals;
    msg["metrics"] = metrics;
    msg["measured_at"] = std::string(measured_at);
    return msg;
}

Json typed_event(std::string_view kind, std::string_view detail) {
    Json msg = Json::object();
    msg["type"] = std::string(kind);
    msg["detail"] = std::string(detail);
    return msg;
}

std::string connect_failure_detail(std::string_view kind, std::string_view message) {
    const std::string text = std::string(kind) + ": " + std::string(message);
    // Repaired before cutting, so the cut works on valid UTF-8. The limit covers the joined text:
    // a kind of "timeout" and its separator use up 9 of the 160.
    return cut_code_points(repair_utf8(text), kConnectFailureChars);
}

}  // namespace tavrelo::mqtt
