#pragma once
// Reachability checks of the TAVRELO service and the download of the broker's
// CA certificate. Every operation blocks its caller for at most its time-out
// (plus name resolution), keeps no state apart from the cached "ca.crt", may
// run on any thread, and never throws: failures become results.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service_check/https_client.hpp"

namespace tavrelo {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds kCaDownloadTimeout = 10s;
inline constexpr std::chrono::milliseconds kStatusPageTimeout = 5s;
inline constexpr std::chrono::milliseconds kMqttPortTimeout = 4s;
inline constexpr int kDefaultMqttPort = 8883;  // MQTT over TLS, IANA registry

inline constexpr std::string_view kCaFileName = "ca.crt";
inline constexpr std::string_view kStatusPath = "/status";
inline constexpr std::string_view kCaPath = "/download/ca.crt";

inline constexpr std::string_view kStatusPageRowName = "страница статуса";
inline constexpr std::string_view kMqttRowName = "MQTT-брокер";

struct CheckResult {
    bool ok = false;
    std::string detail;  // "HTTP 200", "порт 8883 открыт", or a failure cut to 120 chars
};

struct CheckRow {
    std::string name;
    bool ok = false;
    std::string detail;
};

// The broker's CA file: "ca.crt" in `home_dir` when it exists (used as it is,
// without network access), else downloaded once over verified HTTPS from
// "{address}/download/ca.crt" and kept. None when the address is not https,
// the download fails, the body holds no PEM certificate, or the file cannot
// be written (a failed write leaves no file).
std::optional<std::filesystem::path> ensure_ca(
    std::string_view service_address, const std::filesystem::path& home_dir,
    const TlsTrust& trust = {}, std::chrono::milliseconds timeout = kCaDownloadTimeout);

// After the broker's certificate failed to verify against the cached
// "ca.crt": fetches the CA again over verified HTTPS and keeps it. True only
// when the file now holds a different CA, i.e. when connecting again can end
// otherwise.
bool renew_ca(std::string_view service_address, const std::filesystem::path& home_dir,
              const TlsTrust& trust = {}, std::chrono::milliseconds timeout = kCaDownloadTimeout);

// GET "{address}/status": ok only for status 200, detail "HTTP {code}".
CheckResult check_status_page(std::string_view address,
                              std::chrono::milliseconds timeout = kStatusPageTimeout,
                              const TlsTrust& trust = {});

// TCP connect to the broker host (host rule) and `port`, closed at once.
// The port is an integer or its decimal text; the detail repeats it as given.
CheckResult check_mqtt(std::string_view address, int port = kDefaultMqttPort,
                       std::chrono::milliseconds timeout = kMqttPortTimeout);
CheckResult check_mqtt(std::string_view address, std::string_view port,
                       std::chrono::milliseconds timeout = kMqttPortTimeout);

// The status page, then the broker port, one after the other, with their
// default time-outs: rows "страница статуса" and "MQTT-брокер" in that order.
std::vector<CheckRow> check_all(std::string_view address, int mqtt_port = kDefaultMqttPort,
                                const TlsTrust& trust = {});
std::vector<CheckRow> check_all(std::string_view address, std::string_view mqtt_port,
                                const TlsTrust& trust = {});

// The Service screen's summary of check rows: "{name}: ok" for a passing row,
// "{name}: {detail}" otherwise, joined by "; ".
std::string summarize_checks(const std::vector<CheckRow>& rows);

// True when there is at least one row and every row passed.
bool all_checks_passed(const std::vector<CheckRow>& rows);

}  // namespace tavrelo
