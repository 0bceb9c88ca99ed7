/*
 * Turns the service's reply to a pairing request into a PairingResult, and reads broker
 * credentials and the device id out of its data. The checks run from status to nesting depth,
 * parsing and top-level type, and the first that fails supplies the error text. The readers
 * tolerate missing or mistyped members, so an ok result does not promise that credentials are
 * present.
 */
#include <exception>

#include "service_check/pairing.hpp"
#include "service_check/failure_text.hpp"
#include "tavrelo/utf8_text.hpp"
#include "tavrelo/json_read.hpp"

namespace tavrelo {

namespace {

constexpr std::string_view kNotAnObject = "ответ сервиса — не JSON-объект";
constexpr std::string_view kTooDeep = "ответ сервиса — JSON слишком глубокой вложенности";

PairingResult failure(std::string_view text) {
    PairingResult result;
    result.error = cut_code_points(text, kFailureTextChars);
    return result;
}

// A member that must be an object counts as absent when it is anything else.
json::Json object_member(const json::Json& parent, const char* name) {
    if (parent.is_object()) {
        const auto it = parent.find(name);
        if (it != parent.end() && it->is_object()) {
            return *it;
        }
    }
    return json::Json::object();
}

}  // namespace

PairingResult parse_pairing_response(long status, std::string_view body) {
    // Tested before the general range check, which would report it only as "HTTP 401".
    if (status == 401) {
        return failure(kPairingUnauthorised);
    }
    if (status < 200 || status > 299) {
        return failure("HTTP " + std::to_string(status));
    }
    // Works on the raw text, so a body nested too deeply is refused before the parser builds a
    // value from it.
    if (json::nests_deeper_than(body, kMaxPairingReplyDepth)) {
        return failure(kTooDeep);
    }
    json::Json parsed;
    try {
        parsed = json::Json::parse(body);
    } catch (const json::Json::exception& e) {
        return failure(e.what());
    }
    // Bodies such as [] or 5 are valid JSON and get past the parser, so they are turned away here.
    if (!parsed.is_object()) {
        return failure(kNotAnObject);
    }
    PairingResult result;
    result.ok = true;
    // A missing or mistyped "data" still counts as success: the body {} gives an ok result with an
    // empty object.
    result.data = object_member(parsed, "data");
    return result;
}

// Each member is read independently, and one that is absent or of the wrong type leaves the
// default of its field in place.
BrokerCredentials broker_credentials(const json::Json& data) {
    const json::Json broker = object_member(data, "broker");
    BrokerCredentials credentials;
    if (const auto user = broker.find("user"); user != broker.end() && user->is_string()) {
        credentials.user = user->get<std::string>();
    }
    if (const auto pw = broker.find("password"); pw != broker.end() && pw->is_string()) {
        credentials.password = pw->get<std::string>();
    }
    if (const auto port = broker.find("port"); port != broker.end() && port->is_number_integer()) {
        // A TCP port is 1..65535 (RFC 793); anything else cannot be dialled.
        const auto value = port->get<long long>();
        // The range is tested on the wide value: 4294967297 is refused here, but narrowed to a
        // 32-bit int first it would become 1.
        if (value >= 1 && value <= 65535) {
            credentials.port = static_cast<int>(value);
        }
    }
    return credentials;
}

// A string id is returned without quotes and any other JSON value as one-line JSON; "?" stands for
// an id that is not there.
std::string paired_device_text(const json::Json& data) {
    if (!data.is_object()) {
        return "?";
    }
    const auto it = data.find("device_id");
    if (it == data.end()) {
        return "?";
    }
    if (it->is_string()) {
        return it->get<std::string>();
    }
    return json::dump_one_line(*it);
}

}  // namespace tavrelo
