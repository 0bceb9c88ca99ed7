/*
 * Pins down the address rules, the check summary and the libcurl self-check with fixed inputs and
 * no network access. The table tests print the address with a mismatch, so a failing case can be
 * told from its neighbours.
 */
#include "service_check/address_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service_check/self_check.hpp"
#include "service_check/service_check.hpp"

namespace tavrelo {
namespace {

// service_url joins text and does not validate: "" and "///" both give a bare "/status". Callers
// that need a usable address have to check it themselves.
TEST(ServiceUrl, TrailingSlashesGoAndThePathOfTheAddressStays) {
    struct Case {
        const char* address;
        const char* url;
    };
    const Case cases[] = {
        {"https://lab.example", "https://lab.example/status"},
        {"https://lab.example/", "https://lab.example/status"},
        {"https://lab.example///", "https://lab.example/status"},
        {"https://lab.example/tavrelo/", "https://lab.example/tavrelo/status"},
        {"https://lab.example:8443", "https://lab.example:8443/status"},
        {"///", "/status"},
        {"", "/status"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(service_url(c.address, "/status"), c.url) << c.address;
    }
}

TEST(BrokerHost, SchemesAndPortsAreRemovedAndOnlyTheFirstSlashCuts) {
    struct Case {
        const char* address;
        const char* host;
    };
    const Case cases[] = {
        {"https://lab.example", "lab.example"},
        {"https://lab.example/tavrelo/x", "lab.example"},
        {"http://lab.example/", "lab.example"},
        {"lab.example/status", "lab.example"},
        // The service's port is not the broker's; brackets belong to URLs.
        {"https://lab.example:8443/", "lab.example"},
        {"https://lab:8443", "lab"},
        {"https://[::1]:8443/x", "::1"},
        {"https://[fe80::1]", "fe80::1"},
        {"https://::1", "::1"},
        {"https://lab.example:https", "lab.example:https"},
        {"https://lab.example/https://other", "lab.example"},
        {"lab.https://example", "lab.example"},
        // One pass per scheme: removing "https://" may leave an "http" that
        // stays, exactly like a plain replace-all; the ":" left behind then
        // counts as an empty port.
        {"hthttps://tps://x", "https"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(broker_host(c.address), c.host) << c.address;
    }
}

// The space inside "a b" survives, and text made only of spaces becomes empty.
TEST(TrimSpaces, RemovesAsciiWhiteSpaceOnBothSidesOnly) {
    EXPECT_EQ(trim_spaces(" \t https://a b/ \r\n"), "https://a b/");
    EXPECT_EQ(trim_spaces("   "), "");
    EXPECT_EQ(trim_spaces(""), "");
}

// The match is case-sensitive and a leading space defeats it, so callers with typed input trim
// first, as send_pairing does.
TEST(IsHttpsAddress, OnlyTheExactPrefixCounts) {
    EXPECT_TRUE(is_https_address("https://lab.example"));
    EXPECT_FALSE(is_https_address("http://lab.example"));
    EXPECT_FALSE(is_https_address("HTTPS://lab.example"));
    EXPECT_FALSE(is_https_address(" https://lab.example"));
    EXPECT_FALSE(is_https_address("lab.example"));
}

TEST(CheckSummary, PassingRowsSayOkFailingRowsTheirDetail) {
    const std::vector<CheckRow> both_ok = {{"страница статуса", true, "HTTP 200"},
                                           {"MQTT-брокер", true, "порт 8883 открыт"}};
    EXPECT_EQ(summarize_checks(both_ok), "страница статуса: ok; MQTT-брокер: ok");
    EXPECT_TRUE(all_checks_passed(both_ok));

    // 204 is a success status in HTTP, yet the row is a failed one, in line with the status check,
    // which passes 200 alone.
    const std::vector<CheckRow> page_failed = {{"страница статуса", false, "HTTP 204"},
                                               {"MQTT-брокер", true, "порт 8883 открыт"}};
    EXPECT_EQ(summarize_checks(page_failed), "страница статуса: HTTP 204; MQTT-брокер: ok");
    EXPECT_FALSE(all_checks_passed(page_failed));

    // No rows give an empty summary but not a pass, so an empty summary must not be read as
    // success.
    EXPECT_EQ(summarize_checks({}), "");
    EXPECT_FALSE(all_checks_passed({}));
}

// The outcome depends on the libcurl of the machine running the tests: one built without TLS fails
// here.
TEST(ServiceCheckSelfCheck, InstalledLibcurlSpeaksHttps) {
    EXPECT_NO_THROW(service_check::self_check());
}

}  // namespace
}  // namespace tavrelo
