#include <exception>
#include <utility>
#include <system_error>

#include "service_check/address_rules.hpp"
#include "tavrelo/atomic_file.hpp"
#include "service_check/service_check.hpp"

namespace tavrelo {

namespace {

// The PEM encapsulation boundary of a certificate (RFC 7468, section 5).
constexpr std::string_view kPemCertificateMarker = "BEGIN CERTIFICATE";

// The CA as the service publishes it now.
std::optional<std::string> fetch_ca(std::string_view service_address, const TlsTrust& trust,
                                    std::chrono::milliseconds timeout) {
    // The broker's trust anchor only ever comes over a verified TLS channel.
    if (!is_https_address(service_address)) {
        return std::nullopt;
    }
    HttpsRequest request;
    request.url = service_url(service_address, kCaPath);
    request.timeout = timeout;
    HttpsReply reply = https_request(request, trust);
    // Redirects are not followed, so only a 2xx reply carries the file.
    if (!reply.answered || reply.status < 200 || reply.status > 299) {
        return std::nullopt;
    }
    if (reply.body.find(kPemCertificateMarker) == std::string::npos) {
        return std::nullopt;
    }
    return std::move(reply.body);
}

bool keep_ca(const std::filesystem::path& home_dir, const std::string& text) {
    std::error_code ec;
    std::filesystem::create_directories(home_dir, ec);
    return !ec && write_file_atomically(home_dir / kCaFileName, text).empty();
}

std::optional<std::filesystem::path> download_ca(std::string_view service_address,
                                                 const std::filesystem::path& home_dir,
                                                 const TlsTrust& trust,
                                                 std::chrono::milliseconds timeout) {
    const std::filesystem::path cached = home_dir / kCaFileName;
    std::error_code ec;
    if (std::filesystem::exists(cached, ec)) {
        return cached;
    }
    const auto text = fetch_ca(service_address, trust, timeout);
    if (!text || !keep_ca(home_dir, *text)) {
        return std::nullopt;
    }
    return cached;
}

}  // namespace

std::optional<std::filesystem::path> ensure_ca(std::string_view service_address,
                                               const std::filesystem::path& home_dir,
                                               const TlsTrust& trust,
                                               std::chrono::milliseconds timeout) {
    try {
        return download_ca(service_address, home_dir, trust, timeout);
    } catch (const std::exception&) {
        return std::nullopt;  // callers report the missing file themselves
    }
}

bool renew_ca(std::string_view service_address, const std::filesystem::path& home_dir,
              const TlsTrust& trust, std::chrono::milliseconds timeout) {
    try {
        const auto text = fetch_ca(service_address, trust, timeout);
        // The same file again would fail the same way: no point in retrying.
        if (!text || *text == read_file_or_empty(home_dir / kCaFileName)) {
            return false;
        }
        return keep_ca(home_dir, *text);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace tavrelo
