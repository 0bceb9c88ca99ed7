/*
 * Verifies, without any network traffic, that the libcurl in use can make https-only transfers,
 * and throws std::runtime_error at the first thing missing. Global initialisation comes first,
 * then TLS support, the protocol list and a trial handle.
 */
#include "service_check/self_check.hpp"

#include <curl/curl.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "service_check/https_client.hpp"

namespace tavrelo::service_check {

namespace {

bool lists_protocol(const curl_version_info_data* info, std::string_view wanted) {
    // The protocol list ends with a null pointer. Comparing through string_view compares the text,
    // not the addresses.
    for (const char* const* p = info->protocols; p != nullptr && *p != nullptr; ++p) {
        if (wanted == *p) {
            return true;
        }
    }
    return false;
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

}  // namespace

void self_check() {
    ensure_curl_initialised();
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (info == nullptr || (info->features & CURL_VERSION_SSL) == 0 ||
        info->ssl_version == nullptr) {
        throw std::runtime_error("libcurl has no TLS support");
    }
    if (!lists_protocol(info, "https")) {
        throw std::runtime_error("libcurl cannot speak https");
    }
    const std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    // https_client.cpp sets the same option on its requests, so a libcurl that does not know it
    // fails here already.
    if (!easy || curl_easy_setopt(easy.get(), CURLOPT_PROTOCOLS_STR, "https") != CURLE_OK) {
        throw std::runtime_error("libcurl refuses an https-only transfer");
    }
}

}  // namespace tavrelo::service_check
