/*
 * Sends a pairing code to the service in an HTTPS POST and reports the outcome as a PairingResult.
 * The address is checked first, then the URL, the JSON body and the authorization header are
 * built, and an answered request goes on to parse_pairing_response. Transport errors and
 * exceptions become failed results with their text cut to a fixed number of characters.
 */
#include <exception>

#include "service_check/address_rules.hpp"
#include "service_check/pairing.hpp"
#include "service_check/failure_text.hpp"
#include "tavrelo/utf8_text.hpp"

namespace tavrelo {

// Trims just as the https check in send_pairing does, so the address that was checked is the one
// that is used.
std::string pairing_url(std::string_view address) {
    return service_url(trim_spaces(address), kPairingPath);
}

std::string pairing_body(std::string_view code) {
    json::Json body = json::Json::object();
    body["code"] = std::string(code);
    return json::dump(body, {json::Layout::OneLine, json::NonAscii::Escaped});
}

// Login "a" and password "b" are joined to "a:b" and give "Basic YTpi". The receiver splits at the
// first colon, so the login must not contain one; the password may.
std::string basic_authorization(std::string_view login, std::string_view password) {
    std::string pair(login);
    pair.push_back(':');
    pair.append(password);
    return "Basic " + base64_encode(pair);
}

namespace {

PairingResult failure(std::string_view text) {
    PairingResult result;
    result.error = cut_code_points(text, kFailureTextChars);
    return result;
}

PairingResult send_pairing(const PairingRequest& request, const TlsTrust& trust,
                           std::chrono::milliseconds timeout) {
    // The web password must never travel in clear text, so nothing at all is
    // sent to an address that is not https.
    if (!is_https_address(trim_spaces(request.address))) {
        return failure(kPairingNeedsHttps);
    }
    HttpsRequest http;
    http.method = HttpMethod::Post;
    http.url = pairing_url(request.address);
    // Spaces around the login are dropped, but the password goes out exactly as given, since
    // spaces can be part of it.
    http.headers = {
        "Content-Type: application/json",
        "Authorization: " + basic_authorization(trim_spaces(request.login), request.password)};
    http.body = pairing_body(request.code);
    http.timeout = timeout;
    // https_request follows no redirect, so the credentials reach this URL only.
    const HttpsReply reply = https_request(http, trust);
    if (!reply.answered) {
        return failure(reply.error);
    }
    return parse_pairing_response(reply.status, reply.body);
}

}  // namespace

PairingResult pair_device(const PairingRequest& request, const TlsTrust& trust,
                          std::chrono::milliseconds timeout) {
    try {
        return send_pairing(request, trust, timeout);
    } catch (const std::exception& e) {
        return failure(e.what());
    }
}

}  // namespace tavrelo
