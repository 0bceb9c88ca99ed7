/*
 * Checks that the service's status page answers and that the broker's port accepts a TCP
 * connection, then reports both as rows. Each public check turns exceptions into a failed
 * CheckResult, so check_all goes on to the broker after a failed page check. The summary and the
 * overall verdict are worked out from the rows alone.
 */
#include <charconv>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "service_check/address_rules.hpp"
#include "service_check/service_check.hpp"
#include "service_check/failure_text.hpp"
#include "tavrelo/utf8_text.hpp"

namespace tavrelo {

namespace {

CheckResult failed(std::string_view text) {
    return {false, cut_code_points(text, kFailureTextChars)};
}

CheckResult status_page(std::string_view address, std::chrono::milliseconds timeout,
                        const TlsTrust& trust) {
    HttpsRequest request;
    request.url = service_url(address, kStatusPath);
    request.timeout = timeout;
    const HttpsReply reply = https_request(request, trust);
    if (!reply.answered) {
        return failed(reply.error);
    }
    // Only 200 passes. Other answers, a 204 or a redirect included, fail with their status as the
    // detail.
    return {reply.status == 200, "HTTP " + std::to_string(reply.status)};
}

// The number is dialled and the given text is shown, so "08883" connects to 8883 but is reported
// as "08883". The range check is left to tcp_connect_probe, which returns an error text for 0 or
// 70000.
CheckResult port_open(std::string_view address, int port, std::string_view port_as_given,
                      std::chrono::milliseconds timeout) {
    const std::string failure = tcp_connect_probe(broker_host(address), port, timeout);
    if (!failure.empty()) {
        return failed(failure);
    }
    return {true, "порт " + std::string(port_as_given) + " открыт"};
}

// Decimal digits only, nothing around them.
std::optional<int> parse_port(std::string_view text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, value);
    // from_chars accepts a leading minus but no plus or space, so only the minus needs its own
    // test. For "88a" it stops at the "a", short of the end, and a number too large for int sets
    // ec. The empty test must come before front().
    if (text.empty() || text.front() == '-' || ec != std::errc{} || stop != end) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

CheckResult check_status_page(std::string_view address, std::chrono::milliseconds timeout,
                              const TlsTrust& trust) {
    try {
        return status_page(address, timeout, trust);
    } catch (const std::exception& e) {
        return failed(e.what());
    }
}

CheckResult check_mqtt(std::string_view address, int port, std::chrono::milliseconds timeout) {
    try {
        return port_open(address, port, std::to_string(port), timeout);
    } catch (const std::exception& e) {
        return failed(e.what());
    }
}

CheckResult check_mqtt(std::string_view address, std::string_view port,
                       std::chrono::milliseconds timeout) {
    try {
        const std::optional<int> number = parse_port(port);
        if (!number) {
            // Text that is not a number ends the check here, before any connection is tried, and
            // is quoted so that stray spaces show.
            return failed("invalid port: \"" + std::string(port) + "\" is not a number");
        }
        return port_open(address, *number, port, timeout);
    } catch (const std::exception& e) {
        return failed(e.what());
    }
}

namespace {

// The page row comes first, and summarize_checks keeps that order.
std::vector<CheckRow> both_rows(const CheckResult& page, const CheckResult& broker) {
    std::vector<CheckRow> rows;
    rows.push_back({std::string(kStatusPageRowName), page.ok, page.detail});
    rows.push_back({std::string(kMqttRowName), broker.ok, broker.detail});
    return rows;
}

}  // namespace

// The checks run one after the other, so the longest wait is the sum of their time-outs.
std::vector<CheckRow> check_all(std::string_view address, int mqtt_port, const TlsTrust& trust) {
    const CheckResult page = check_status_page(address, kStatusPageTimeout, trust);
    return both_rows(page, check_mqtt(address, mqtt_port));
}

// Keeps the port as text down to check_mqtt, so that a malformed one becomes a failed row instead
// of an error for the caller to handle.
std::vector<CheckRow> check_all(std::string_view address, std::string_view mqtt_port,
                                const TlsTrust& trust) {
    const CheckResult page = check_status_page(address, kStatusPageTimeout, trust);
    return both_rows(page, check_mqtt(address, mqtt_port));
}

std::string summarize_checks(const std::vector<CheckRow>& rows) {
    std::string summary;
    for (const CheckRow& row : rows) {
        // The separator goes in front of every row but the first, so none trails at the end and an
        // empty list gives an empty string.
        if (!summary.empty()) {
            summary += "; ";
        }
        summary += row.name + ": " + (row.ok ? std::string("ok") : row.detail);
    }
    return summary;
}

bool all_checks_passed(const std::vector<CheckRow>& rows) {
    // Without this test the loop would find no failed row in an empty list and report a pass
    // although nothing was checked.
    if (rows.empty()) {
        return false;
    }
    for (const CheckRow& row : rows) {
        if (!row.ok) {
            return false;
        }
    }
    return true;
}

}  // namespace tavrelo
