/*
 * Checks the offline half of pairing: drawing a code, building the request text, and reading the
 * service's answer. A code goes into pairing_body, while login and password go into
 * basic_authorization. The reply passes through parse_pairing_response, whose data object then
 * feeds broker_credentials and paired_device_text. The tests share no state and open no
 * connection, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "service_check/pairing.hpp"
#include "support/service_test_support.hpp"

namespace tavrelo {
namespace {

using json::Json;

TEST(PairingCode, HasTheFormAndOnlyUnambiguousCharacters) {
    std::mt19937 generator(12345);
    for (int i = 0; i < 2000; ++i) {
        // Even rounds use the seeded generator and odd rounds the one inside new_pairing_code, so
        // both entry points must keep the same form.
        const std::string code = i % 2 == 0 ? draw_pairing_code(generator) : new_pairing_code();
        // Eight is the four characters of "TAV-" plus four drawn ones, which is why the loops
        // below start at index 4.
        ASSERT_EQ(code.size(), 8u) << code;
        ASSERT_TRUE(code.starts_with("TAV-")) << code;
        for (const char c : code.substr(4)) {
            ASSERT_NE(PAIRING_CHARS.find(c), std::string_view::npos) << code;
        }
        ASSERT_EQ(code.substr(4).find_first_of("ILO01"), std::string::npos) << code;
    }
    // The 36 letters and digits less I, L, O, 0 and 1 leave 31.
    EXPECT_EQ(PAIRING_CHARS.size(), 31u);
}

TEST(PairingCode, EveryCharacterTurnsUpInEveryPosition) {
    // 3100 codes: each character is expected 100 times per position; missing
    // one would mean a biased or truncated draw.
    std::mt19937 generator(7);
    // One set per drawn position. A set reaches the alphabet's size when no character is missing
    // there, so a position that skips even one character fails.
    std::vector<std::set<char>> seen(4);
    for (int i = 0; i < 3100; ++i) {
        const std::string code = draw_pairing_code(generator);
        for (std::size_t p = 0; p < 4; ++p) {
            seen[p].insert(code[4 + p]);
        }
    }
    for (const auto& position : seen) {
        EXPECT_EQ(position.size(), PAIRING_CHARS.size());
    }
}

TEST(PairingCode, GeneratorsOfDifferentThreadsAreSeededDifferently) {
    // A generator seeded with a constant would give every thread (and every
    // run of the agent) the same sequence of codes.
    auto draw_ten = [] {
        std::string codes;
        // A single code has 31^4 = 923521 possible values, so two threads could draw the same one
        // by chance. Ten codes carry 40 drawn characters, which makes an accidental match
        // negligible.
        for (int i = 0; i < 10; ++i) {
            codes += new_pairing_code();
        }
        return codes;
    };
    std::string first;
    std::string second;
    std::thread a([&] { first = draw_ten(); });
    std::thread b([&] { second = draw_ten(); });
    // Both strings are written by the threads, so they may be compared after the joins and not
    // before.
    a.join();
    b.join();
    EXPECT_NE(first, second);
}

TEST(Base64, MatchesTheTestVectorsOfRfc4648) {
    // The inputs grow one byte at a time to cover the padding: one leftover byte gives "==", two
    // give "=", and a full group of three gives none.
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64_encode(plain), encoded) << plain;
    }
    // The explicit length keeps the zero byte, which a plain C string would drop. The bits 111111
    // 111111 111000 000000 are the values 63, 63, 56 and 0, hence "//4A". Bytes above 0x7f must
    // not be treated as negative numbers.
    EXPECT_EQ(base64_encode(std::string("\xff\xfe\x00", 3)), "//4A");
}

TEST(BasicAuthorization, EncodesUtf8LoginColonPassword) {
    // The examples of RFC 7617, sections 2 and 2.1.
    EXPECT_EQ(basic_authorization("Aladdin", "open sesame"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    // The pound sign enters as its two UTF-8 bytes, C2 A3, and both are encoded as they are.
    EXPECT_EQ(basic_authorization("test", "123\xC2\xA3"), "Basic dGVzdDoxMjPCow==");
    // Spaces of the password are part of it.
    EXPECT_EQ(basic_authorization("a", "  "), "Basic YTogIA==");
}

TEST(PairingRequestText, UrlIsTrimmedAndBodyIsOneEscapedLine) {
    // Outer spaces and trailing slashes go, but the path /base stays in front of the fixed pairing
    // path.
    EXPECT_EQ(pairing_url("  https://lab.example/base//  "),
              "https://lab.example/base/lab/api/devices/pair");
    EXPECT_EQ(pairing_body("TAV-AB2C"), R"({"code": "TAV-AB2C"})");
    EXPECT_EQ(pairing_body("TAV-Ж\""), R"({"code": "TAV-\u0416\""})");
    EXPECT_EQ(pairing_body(""), R"({"code": ""})");
}

TEST(PairingResponse, ErrorStatusesGiveTheirTexts) {
    // 199 and 302 lie on either side of the 2xx range. The body is valid in all cases, so the
    // failure comes from the status alone.
    const std::pair<long, const char*> cases[] = {
        {401, "логин/пароль не подошли"},
        {403, "HTTP 403"},
        {404, "HTTP 404"},
        {500, "HTTP 500"},
        {302, "HTTP 302"},
        {199, "HTTP 199"},
    };
    for (const auto& [status, error] : cases) {
        const PairingResult result = parse_pairing_response(status, R"({"data": {}})");
        EXPECT_FALSE(result.ok) << status;
        EXPECT_EQ(result.error, error) << status;
    }
}

TEST(PairingResponse, SuccessTakesTheDataObjectOrAnEmptyOne) {
    struct Case {
        long status;
        const char* body;
        Json data;
    };
    // 200 and 299 are the two ends of the accepted range. A missing or mistyped "data" is still a
    // success and yields an empty object, which broker_credentials turns into its defaults.
    const Case cases[] = {
        {200, R"({"data": {"device_id": 4, "x": [1]}})", Json{{"device_id", 4}, {"x", {1}}}},
        {201, R"({"data": {}})", Json::object()},
        {299, R"({"ok": true})", Json::object()},
        {200, R"({"data": [1, 2]})", Json::object()},
        {200, R"({"data": "text"})", Json::object()},
        {200, R"({"data": null})", Json::object()},
        {200, " {} \n", Json::object()},
    };
    for (const Case& c : cases) {
        const PairingResult result = parse_pairing_response(c.status, c.body);
        EXPECT_TRUE(result.ok) << c.body;
        EXPECT_EQ(result.data, c.data) << c.body;
        EXPECT_EQ(result.error, "") << c.body;
    }
}

TEST(PairingResponse, RejectsBodiesThatAreNotAJsonObject) {
    // At 401 characters, a message quoting this body in full would break the 120 limit checked
    // below.
    const std::string long_garbage = "<" + std::string(400, 'x');
    const std::string rejected[] = {
        "",
        "<html>Bad Gateway</html>",
        "[1, 2]",
        "\"text\"",
        "42",
        "null",
        R"({"data": )",
        "{\"data\": \"\xff\xfe\"}",  // invalid UTF-8
        R"({"a": 1} trailing)",
        long_garbage,
    };
    for (const std::string& body : rejected) {
        const PairingResult result = parse_pairing_response(200, body);
        EXPECT_FALSE(result.ok) << body;
        EXPECT_FALSE(result.error.empty()) << body;
        EXPECT_LE(testing::utf8_chars(result.error), 120u) << body;
    }
}

TEST(PairingResponse, NestingDeeperThanTheLimitIsRefusedBeforeParsing) {
    // The outer object and the "a" object add two levels to the brackets. Were the limit 10, 8
    // brackets would make depth 10 and pass, while 9 would make 11 and be refused.
    auto nested = [](int levels) {
        return R"({"data": {"a": )" + std::string(levels, '[') + std::string(levels, ']') + "}}";
    };
    // "data" and its object are two levels of their own.
    EXPECT_TRUE(parse_pairing_response(200, nested(kMaxPairingReplyDepth - 2)).ok);
    EXPECT_FALSE(parse_pairing_response(200, nested(kMaxPairingReplyDepth - 1)).ok);
    // Brackets inside strings, escaped quotes included, do not count.
    const std::string in_string = R"({"data": {"s": "\"[[[[)" + std::string(100, '[') + R"("}})";
    EXPECT_TRUE(parse_pairing_response(200, in_string).ok);
    // Deep enough to overflow the stack of a recursive copy.
    const PairingResult deep = parse_pairing_response(200, nested(200000));
    EXPECT_FALSE(deep.ok);
    EXPECT_EQ(deep.error, "ответ сервиса — JSON слишком глубокой вложенности");
}

TEST(BrokerCredentials, DefaultsStandInForMissingOrMistypedMembers) {
    struct Case {
        Json data;
        const char* user;
        const char* password;
        int port;
    };
    // Each member falls back on its own when its type is wrong. A port must be an integer from 1
    // to 65535, so 0, 65536, 1883.5 and the text "1883" all give 8883, while 65535 is kept.
    const Case cases[] = {
        {Json::object(), "agent-1", "", 8883},
        {Json{{"broker", Json::object()}}, "agent-1", "", 8883},
        {Json{{"broker", "u:p"}}, "agent-1", "", 8883},
        {Json{{"broker", {{"user", "site-9"}, {"password", "pw"}, {"port", 1883}}}}, "site-9", "pw",
         1883},
        {Json{{"broker", {{"user", 5}, {"password", nullptr}, {"port", "1883"}}}}, "agent-1", "",
         8883},
        {Json{{"broker", {{"port", 0}}}}, "agent-1", "", 8883},
        {Json{{"broker", {{"port", 65536}}}}, "agent-1", "", 8883},
        {Json{{"broker", {{"port", 1883.5}}}}, "agent-1", "", 8883},
        {Json{{"broker", {{"port", 65535}}}}, "agent-1", "", 65535},
        {Json::array(), "agent-1", "", 8883},
    };
    for (const Case& c : cases) {
        const BrokerCredentials credentials = broker_credentials(c.data);
        EXPECT_EQ(credentials.user, c.user) << c.data;
        EXPECT_EQ(credentials.password, c.password) << c.data;
        EXPECT_EQ(credentials.port, c.port) << c.data;
    }
}

TEST(PairedDeviceText, StringsAsTheyAreOtherValuesAsJson) {
    EXPECT_EQ(paired_device_text(Json{{"device_id", "лаб-3"}}), "лаб-3");
    EXPECT_EQ(paired_device_text(Json{{"device_id", 17}}), "17");
    // A null that is present prints as JSON, whereas an absent member gives "?".
    EXPECT_EQ(paired_device_text(Json{{"device_id", nullptr}}), "null");
    EXPECT_EQ(paired_device_text(Json::object()), "?");
    EXPECT_EQ(paired_device_text(Json::array()), "?");
}

}  // namespace
}  // namespace tavrelo
