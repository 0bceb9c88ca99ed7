#pragma once
// The site's pairing code and the pairing request that trades it, with the
// service's web login, for the broker credentials. The service password is
// only ever put into the request's Authorization header: nothing here logs,
// stores or echoes it.
#include <chrono>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>

#include "service_check/https_client.hpp"
#include "tavrelo/json_text.hpp"

namespace tavrelo {

// Capital Latin letters without I, L, O and the digits 2..9: nothing that
// reads like another character when copied by hand. 31 characters.
inline constexpr std::string_view PAIRING_CHARS = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
inline constexpr std::string_view kPairingPrefix = "TAV-";
inline constexpr std::size_t kPairingDrawnChars = 4;

inline constexpr std::string_view kPairingPath = "/lab/api/devices/pair";
inline constexpr std::chrono::milliseconds kPairingTimeout{10000};

inline constexpr std::string_view kPairingUnauthorised = "логин/пароль не подошли";
inline constexpr std::string_view kPairingNeedsHttps =
    "нужен адрес https:// — логин и пароль передаются только по HTTPS";

// Pairing replies are a few levels deep. A deeper one is refused before it
// is parsed: copying or comparing such a tree recurses once per level.
inline constexpr int kMaxPairingReplyDepth = 64;

// Defaults for what a pairing response leaves out.
inline constexpr std::string_view kDefaultBrokerUser = "agent-1";
inline constexpr int kDefaultBrokerPort = 8883;

// "TAV-" and 4 characters drawn independently and uniformly from
// PAIRING_CHARS with `generator`.
template <std::uniform_random_bit_generator Generator>
std::string draw_pairing_code(Generator& generator) {
    std::uniform_int_distribution<std::size_t> index(0, PAIRING_CHARS.size() - 1);
    std::string code(kPairingPrefix);
    for (std::size_t i = 0; i < kPairingDrawnChars; ++i) {
        code.push_back(PAIRING_CHARS[index(generator)]);
    }
    return code;
}

// A fresh code from a per-thread generator seeded from std::random_device.
std::string new_pairing_code();

struct PairingRequest {
    std::string address;   // the address field; trimmed and stripped of trailing "/" here
    std::string login;     // trimmed here
    std::string password;  // sent exactly as typed
    std::string code;      // the stored pairing code, empty when there is none
};

struct PairingResult {
    bool ok = false;
    json::Json data = json::Json::object();  // the response's "data" object when ok
    std::string error;                       // when not ok, at most 120 characters
};

struct BrokerCredentials {
    std::string user{kDefaultBrokerUser};
    std::string password;
    int port = kDefaultBrokerPort;
};

// "{address trimmed, without trailing '/'}/lab/api/devices/pair".
std::string pairing_url(std::string_view address);

// {"code": "..."} on one line, non-ASCII escaped.
std::string pairing_body(std::string_view code);

// "Basic " + Base64(UTF-8 login ":" password), RFC 7617.
std::string basic_authorization(std::string_view login, std::string_view password);

// Standard Base64 with padding (RFC 4648, section 4).
std::string base64_encode(std::string_view bytes);

// The pairing result of a final HTTP status and its body: 2xx with a JSON
// object → ok with its "data" object; 401 → kPairingUnauthorised; other
// codes → "HTTP {code}"; a 2xx body that is not a JSON object, or nests
// deeper than kMaxPairingReplyDepth → its reason.
PairingResult parse_pairing_response(long status, std::string_view body);

// Broker user, password and port from a pairing result's data, each falling
// back to its default when absent or of the wrong type.
BrokerCredentials broker_credentials(const json::Json& data);

// The "device_id" of a pairing result's data as text for the log: a string
// as it is, another value in JSON form, "?" when absent.
std::string paired_device_text(const json::Json& data);

// Sends the pairing request (HTTPS only, no redirect followed, `timeout`)
// and returns its result. Blocks; never throws.
PairingResult pair_device(const PairingRequest& request, const TlsTrust& trust = {},
                          std::chrono::milliseconds timeout = kPairingTimeout);

}  // namespace tavrelo
