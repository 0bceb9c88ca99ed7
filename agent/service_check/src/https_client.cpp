/*
 * Runs HTTPS requests and bare TCP connection probes through libcurl, with a new easy handle for
 * each call. Setup steps throw when libcurl refuses something, so a transfer starts only once its
 * options are in place. The two public calls catch these exceptions and hand back text: in the
 * reply's error field, or as the probe's return value, where an empty string means the connection
 * was made. The process-wide initialisation must come before the first handle, so new_handle asks
 * for it itself.
 */
#include "service_check/https_client.hpp"

#include <curl/curl.h>

#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>

namespace tavrelo {

namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;
using UrlPtr = std::unique_ptr<CURLU, UrlDeleter>;
using ListPtr = std::unique_ptr<curl_slist, ListDeleter>;

// Passed to append_body through libcurl's user pointer. The body is borrowed, so the string must
// outlive the transfer.
struct BodySink {
    std::string* body;
    std::size_t limit;
    bool overflowed = false;
};

// libcurl may call this many times for one response. The size is tested before appending, so the
// body never grows past the limit: with a limit of 10 and 8 bytes held, a chunk of 2 fits, while a
// chunk of 3 ends the transfer.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    const std::size_t bytes = size * count;
    if (sink->body->size() + bytes > sink->limit) {
        sink->overflowed = true;
        return 0;  // makes libcurl stop with CURLE_WRITE_ERROR
    }
    sink->body->append(data, bytes);
    return bytes;
}

// Thrown inside this file only; every public entry turns it into a text.
struct CurlFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Wraps each libcurl call that sets or reads an option, so that a refusal, for instance of a
// verification setting, stops the request instead of being passed over.
void set(CURLcode rc) {
    if (rc != CURLE_OK) {
        throw CurlFailure(std::string("libcurl option refused: ") + curl_easy_strerror(rc));
    }
}

// The handle keeps the error_buffer pointer, so the buffer must hold CURL_ERROR_SIZE bytes and
// outlive the handle. Both callers declare it before the handle, which means it is destroyed after
// it.
EasyPtr new_handle(char* error_buffer, std::chrono::milliseconds timeout) {
    ensure_curl_initialised();
    EasyPtr easy(curl_easy_init());
    if (!easy) {
        throw CurlFailure("libcurl: cannot create a transfer handle");
    }
    CURL* h = easy.get();
    set(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer));
    // Worker threads: no SIGALRM-based resolver time-outs.
    set(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
    // Without a total time-out a silent server would hold the call for ever.
    set(curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count())));
    set(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count())));
    set(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L));
    return easy;
}

UrlPtr parse_url(const std::string& url) {
    UrlPtr parsed(curl_url());
    if (!parsed) {
        throw CurlFailure("libcurl: out of memory");
    }
    // No scheme guessing: an address without "https://" is an error, not a
    // silent plain-HTTP request.
    const CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0);
    if (rc != CURLUE_OK) {
        throw CurlFailure("invalid URL \"" + url + "\": " + curl_url_strerror(rc));
    }
    return parsed;
}

std::string failure_text(CURLcode rc, const char* error_buffer) {
    // The buffer names the underlying cause (resolver, TLS, socket); the
    // code's generic text is the fallback.
    if (error_buffer[0] != '\0') {
        return error_buffer;
    }
    return curl_easy_strerror(rc);
}

// The handle borrows the parsed URL, the header list and the sink, so these locals must stay alive
// until curl_easy_perform has returned. Failures before the transfer leave by exception, failures
// of the transfer itself through reply.error.
HttpsReply perform(const HttpsRequest& request, const TlsTrust& trust) {
    char error_buffer[CURL_ERROR_SIZE] = {};
    EasyPtr easy = new_handle(error_buffer, request.timeout);
    CURL* h = easy.get();
    UrlPtr url = parse_url(request.url);
    set(curl_easy_setopt(h, CURLOPT_CURLU, url.get()));
    set(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https"));
    set(curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https"));
    set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L));
    // An empty path keeps libcurl's default CA file. A given one takes its place, with peer and
    // host name checks still on.
    if (!trust.test_ca_file.empty()) {
        set(curl_easy_setopt(h, CURLOPT_CAINFO, trust.test_ca_file.c_str()));
    }

    ListPtr headers;
    for (const std::string& header : request.headers) {
        // On failure curl_slist_append returns null and leaves the old list as it was, still owned
        // by headers and freed by it.
        curl_slist* grown = curl_slist_append(headers.get(), header.c_str());
        if (grown == nullptr) {
            throw CurlFailure("libcurl: out of memory");
        }
        // From the second header on, grown is the same head pointer that headers already holds.
        // Calling reset without this release would free the list that is being kept.
        headers.release();
        headers.reset(grown);
    }
    set(curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()));
    // The size has to be set before the body is copied. Without it libcurl would measure the body
    // as a C string and stop at the first zero byte.
    if (request.method == HttpMethod::Post) {
        set(curl_easy_setopt(h, CURLOPT_POST, 1L));
        set(curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(request.body.size())));
        set(curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, request.body.c_str()));
    }

    HttpsReply reply;
    BodySink sink{&reply.body, request.max_body_bytes};
    set(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append_body));
    set(curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink));

    const CURLcode rc = curl_easy_perform(h);
    // A failed transfer may have delivered part of the body, which is dropped so that no caller
    // takes it for a reply. Overflow gets its own text because libcurl would report only a write
    // error.
    if (rc != CURLE_OK) {
        reply.body.clear();
        reply.error = sink.overflowed ? "response body larger than " +
                                            std::to_string(request.max_body_bytes) + " bytes"
                                      : failure_text(rc, error_buffer);
        return reply;
    }
    long status = 0;
    set(curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status));
    // Answered means that an HTTP reply arrived, whatever its status: a 404 or 500 sets it too,
    // and judging the status is left to the caller.
    reply.answered = true;
    reply.status = status;
    return reply;
}

void set_url_part(CURLU* url, CURLUPart part, const char* value) {
    const CURLUcode rc = curl_url_set(url, part, value, 0);
    if (rc != CURLUE_OK) {
        throw CurlFailure(std::string("invalid URL part: ") + curl_url_strerror(rc));
    }
}

// Returns an empty string once the TCP connection stands. A bad port or host comes back as text
// before any connection is tried, while libcurl setup failures are thrown for tcp_connect_probe to
// catch.
std::string probe(const std::string& host, int port, std::chrono::milliseconds timeout) {
    if (port < 1 || port > 65535) {
        return "invalid port: " + std::to_string(port);
    }
    char error_buffer[CURL_ERROR_SIZE] = {};
    EasyPtr easy = new_handle(error_buffer, timeout);
    CURL* h = easy.get();
    UrlPtr url(curl_url());
    if (!url) {
        throw CurlFailure("libcurl: out of memory");
    }
    // The host is set as a host part, never pasted into a URL, so text such
    // as "user@elsewhere" cannot redirect the probe to another machine.
    const CURLUcode host_rc = curl_url_set(url.get(), CURLUPART_HOST, host.c_str(), 0);
    if (host_rc != CURLUE_OK) {
        return "invalid host \"" + host + "\": " + curl_url_strerror(host_rc);
    }
    set_url_part(url.get(), CURLUPART_SCHEME, "http");
    set_url_part(url.get(), CURLUPART_PORT, std::to_string(port).c_str());
    set(curl_easy_setopt(h, CURLOPT_CURLU, url.get()));
    // Connect only: with the plain "http" scheme libcurl stops after the TCP
    // handshake and sends nothing.
    set(curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L));
    set(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http"));
    // The probe is about the broker's own port, never a proxy's.
    set(curl_easy_setopt(h, CURLOPT_PROXY, ""));
    const CURLcode rc = curl_easy_perform(h);
    return rc == CURLE_OK ? std::string{} : failure_text(rc, error_buffer);
}

}  // namespace

void ensure_curl_initialised() {
    // The result is static like the flag, so after a failed initialisation later calls throw as
    // well, without a second attempt.
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (result != CURLE_OK) {
        throw std::runtime_error(std::string("libcurl initialisation failed: ") +
                                 curl_easy_strerror(result));
    }
}

HttpsReply https_request(const HttpsRequest& request, const TlsTrust& trust) {
    try {
        return perform(request, trust);
    } catch (const std::exception& e) {
        HttpsReply reply;
        reply.error = e.what();
        return reply;
    }
}

std::string tcp_connect_probe(const std::string& host, int port,
                              std::chrono::milliseconds timeout) {
    try {
        return probe(host, port, timeout);
    } catch (const std::exception& e) {
        return e.what();
    }
}

}  // namespace tavrelo
