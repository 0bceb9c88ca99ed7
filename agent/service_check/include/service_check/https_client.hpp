#pragma once
// One blocking HTTPS exchange on libcurl, shared by the checks, the CA
// download and the pairing request. Only https URLs are sent, redirects are
// never followed, the server certificate and host name are always verified,
// and every call is bounded by its time-out. Never throws.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace tavrelo {

struct TlsTrust {
    // Production leaves this empty and the server is verified against the
    // system trust store. The tests' service emulator carries a throw-away CA,
    // and libcurl ignores SSL_CERT_FILE and the like, so this is the one way
    // to trust it without touching the system bundle. Verification is never
    // switched off: a non-empty file only changes which CA certificates count.
    std::filesystem::path test_ca_file;
};

enum class HttpMethod { Get, Post };

struct HttpsRequest {
    HttpMethod method = HttpMethod::Get;
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    std::string body;                  // sent with Post
    std::chrono::milliseconds timeout{10000};
    // The replies we read are a certificate or a small JSON object; a peer
    // that sends more is not our service.
    std::size_t max_body_bytes = 1024 * 1024;
};

struct HttpsReply {
    bool answered = false;  // a final HTTP status arrived
    long status = 0;
    std::string body;
    std::string error;  // why there is no answer (uncut)
};

HttpsReply https_request(const HttpsRequest& request, const TlsTrust& trust = {});

// Opens a TCP connection to host:port within `timeout` and closes it again:
// no TLS, no payload. Returns an empty text on success, else the failure.
std::string tcp_connect_probe(const std::string& host, int port, std::chrono::milliseconds timeout);

// libcurl's process-wide set-up, done once; throws when it fails.
void ensure_curl_initialised();

}  // namespace tavrelo
