#include "service_check/address_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service_check/self_check.hpp"
#include "service_check/service_check.hpp"
#include "service_check/text_cut.hpp"

namespace tavrelo {
namespace {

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

TEST(BrokerHost, SchemesAreRemovedEverywhereAndOnlyTheFirstSlashCuts) {
    struct Case {
        const char* address;
        const char* host;
    };
    const Case cases[] = {
        {"https://lab.example", "lab.example"},
        {"https://lab.example/tavrelo/x", "lab.example"},
        {"http://lab.example/", "lab.example"},
        {"lab.example/status", "lab.example"},
        // The port is not split off: such a host does not resolve.
        {"https://lab.example:8443/", "lab.example:8443"},
        {"https://lab.example/https://other", "lab.example"},
        {"lab.https://example", "lab.example"},
        // One pass per scheme: removing "https://" may leave an "http" that
        // stays, exactly like a plain replace-all.
        {"hthttps://tps://x", "https:"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(broker_host(c.address), c.host) << c.address;
    }
}

TEST(TrimSpaces, RemovesAsciiWhiteSpaceOnBothSidesOnly) {
    EXPECT_EQ(trim_spaces(" \t https://a b/ \r\n"), "https://a b/");
    EXPECT_EQ(trim_spaces("   "), "");
    EXPECT_EQ(trim_spaces(""), "");
}

TEST(IsHttpsAddress, OnlyTheExactPrefixCounts) {
    EXPECT_TRUE(is_https_address("https://lab.example"));
    EXPECT_FALSE(is_https_address("http://lab.example"));
    EXPECT_FALSE(is_https_address("HTTPS://lab.example"));
    EXPECT_FALSE(is_https_address(" https://lab.example"));
    EXPECT_FALSE(is_https_address("lab.example"));
}

TEST(CutChars, CountsCodePointsAndNeverSplitsOne) {
    struct Case {
        std::string text;
        std::size_t max;
        std::string expected;
    };
    const Case cases[] = {
        {"abcdef", 3, "abc"}, {"abc", 3, "abc"},   {"abc", 10, "abc"},
        {"", 5, ""},          {"абвгд", 3, "абв"},  // 2 bytes each
        {"a€b", 2, "a€"},                           // 3-byte character kept whole
        {"😀😀😀", 1, "😀"},                            // 4 bytes
        {"x", 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cut_chars(c.text, c.max), c.expected) << c.text;
    }
}

TEST(CutChars, DefaultLimitIs120Characters) {
    std::string text;
    for (int i = 0; i < 200; ++i) {
        text += "ж";
    }
    const std::string cut = cut_chars(text);
    EXPECT_EQ(cut.size(), 240u);  // 120 two-byte characters
}

TEST(CheckSummary, PassingRowsSayOkFailingRowsTheirDetail) {
    const std::vector<CheckRow> both_ok = {{"страница статуса", true, "HTTP 200"},
                                           {"MQTT-брокер", true, "порт 8883 открыт"}};
    EXPECT_EQ(summarize_checks(both_ok), "страница статуса: ok; MQTT-брокер: ok");
    EXPECT_TRUE(all_checks_passed(both_ok));

    const std::vector<CheckRow> page_failed = {{"страница статуса", false, "HTTP 204"},
                                               {"MQTT-брокер", true, "порт 8883 открыт"}};
    EXPECT_EQ(summarize_checks(page_failed), "страница статуса: HTTP 204; MQTT-брокер: ok");
    EXPECT_FALSE(all_checks_passed(page_failed));

    EXPECT_EQ(summarize_checks({}), "");
    EXPECT_FALSE(all_checks_passed({}));
}

TEST(ServiceCheckSelfCheck, InstalledLibcurlSpeaksHttps) {
    EXPECT_NO_THROW(service_check::self_check());
}

}  // namespace
}  // namespace tavrelo
