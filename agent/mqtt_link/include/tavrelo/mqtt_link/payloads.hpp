#pragma once
// Topics and messages of the site link, as pure values. Every payload is
// written with tavrelo::json::dump_one_line; member order is part of the
// protocol the service reads.
#include <string>
#include <string_view>
#include <vector>

#include "tavrelo/json_text.hpp"

namespace tavrelo::mqtt {

using tavrelo::json::Json;

struct Topics {
    std::string cmd;     // service -> agent, subscribed with QoS 1
    std::string status;  // retained; also the last will
    std::string evt;     // acknowledgements and events
};

Topics topics_for(std::string_view device);
std::string client_id_for(std::string_view device);

// Every publication of the link is retained exactly when its topic ends
// with "status".
bool is_retained_topic(std::string_view topic);

// "online", "device", "app", "version", then, only when online, the members
// of `snapshot` when it is a non-empty object, in its order.
Json status_message(bool online, std::string_view device, std::string_view version,
                    const Json& snapshot = Json());

// "type": "spectrum", "nm", "vals", "metrics", "measured_at".
Json spectrum_event(const std::vector<double>& nm, const std::vector<double>& vals,
                    const Json& metrics, std::string_view measured_at);

// "type", "detail".
Json typed_event(std::string_view kind, std::string_view detail = {});

// "{kind}: {message}" cut to 160 characters, the link status detail of a
// failed connect step.
std::string connect_failure_detail(std::string_view kind, std::string_view message);

}  // namespace tavrelo::mqtt
