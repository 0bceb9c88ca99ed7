// The pairing request against the HTTPS service emulator on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "service_check/pairing.hpp"
#include "support/service_test_support.hpp"

namespace tavrelo {
namespace {

using namespace std::chrono_literals;
using json::Json;
using testing::ServiceEmulator;
using testing::TempDir;

// The tests share one emulator process and one set of certificates through static members. What a
// test changes in the emulator is its scenario and its request log, and SetUp resets both.
class Pairing : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The order matters: the certificates are made inside the directory, and the emulator
        // needs both to start.
        dir_ = std::make_unique<TempDir>();
        pki_ = testing::make_test_pki(dir_->path() / "pki");
        emulator_ = std::make_unique<ServiceEmulator>(pki_, "server", dir_->path());
    }
    static void TearDownTestSuite() {
        // The emulator goes first because its scenario and log files lie in the directory.
        emulator_.reset();
        dir_.reset();
    }
    void SetUp() override {
        // Without this reset a test would inherit the previous scenario, and the tests that count
        // requests would also count older ones.
        emulator_->set_scenario(Json::object());
        emulator_->clear_requests();
    }

    // Credentials the emulator accepts by default.
    PairingRequest request() const { return {emulator_->base_url(), "lab", "secret", "TAV-AB2C"}; }
    // Trust is limited to the test CA, so a successful call also shows that the emulator's
    // certificate was verified against it.
    PairingResult pair(const PairingRequest& r, std::chrono::milliseconds timeout = 5s) const {
        return pair_device(r, TlsTrust{pki_.ca()}, timeout);
    }

    static inline std::unique_ptr<TempDir> dir_;
    static inline testing::TestPki pki_;
    static inline std::unique_ptr<ServiceEmulator> emulator_;
};

TEST_F(Pairing, SendsTheCodeWithBasicAuthAndReturnsTheData) {
    const Json data = {{"device_id", "site-5"},
                       {"broker", {{"user", "site-5"}, {"password", "p ä"}, {"port", 18883}}}};
    // The emulator is told to expect the trimmed login but the untrimmed password, so trimming
    // both or neither would end in a refused login.
    emulator_->set_scenario(
        {{"pair", {{"user", "lab"}, {"password", "  pw  "}, {"body", {{"data", data}}}}}});
    PairingRequest r = request();
    r.address = "  " + emulator_->base_url() + "/  ";
    r.login = "  lab \t";
    r.password = "  pw  ";  // spaces are part of the password
    r.code = "TAV-Ж9";

    const PairingResult result = pair(r);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.data, data);
    const BrokerCredentials broker = broker_credentials(result.data);
    EXPECT_EQ(broker.user, "site-5");
    EXPECT_EQ(broker.password, "p ä");
    EXPECT_EQ(broker.port, 18883);

    const auto requests = emulator_->requests();
    // An assertion that stops the test, because requests[0] below would be out of range on an
    // empty log.
    ASSERT_EQ(requests.size(), 1u);
    const Json& sent = requests[0];
    EXPECT_EQ(sent["method"], "POST");
    EXPECT_EQ(sent["path"], "/lab/api/devices/pair");
    EXPECT_EQ(sent["headers"]["Content-Type"], "application/json");
    // The login loses its blanks before encoding, while the password keeps two spaces on both
    // sides.
    EXPECT_EQ(sent["headers"]["Authorization"], "Basic " + base64_encode("lab:  pw  "));
    EXPECT_EQ(sent["body"], R"({"code": "TAV-\u04169"})");
}

TEST_F(Pairing, ErrorStatusesAndBadBodiesFail) {
    struct Case {
        const char* what;
        Json pair;
        std::string error;  // empty: any parser message
    };
    // The 500 case carries a valid data object and must still fail, so the status is judged before
    // the body. The array is valid JSON, so it gets the fixed text instead of a parser message.
    const Case cases[] = {
        {"wrong password", {{"password", "other"}}, "логин/пароль не подошли"},
        {"forbidden", {{"code", 403}}, "HTTP 403"},
        {"server error", {{"code", 500}, {"body", {{"data", Json::object()}}}}, "HTTP 500"},
        {"not JSON", {{"body", "<html>ok</html>"}}, ""},
        {"JSON array", {{"body", "[1, 2]"}}, "ответ сервиса — не JSON-объект"},
    };
    for (const Case& c : cases) {
        emulator_->set_scenario({{"pair", c.pair}});
        const PairingResult result = pair(request());
        EXPECT_FALSE(result.ok) << c.what;
        if (c.error.empty()) {
            EXPECT_NE(result.error.find("parse error"), std::string::npos) << result.error;
        } else {
            EXPECT_EQ(result.error, c.error) << c.what;
        }
    }
}

TEST_F(Pairing, MissingDataGivesTheDefaults) {
    emulator_->set_scenario({{"pair", {{"body", {{"ok", true}}}}}});
    const PairingResult result = pair(request());
    // Success with an empty object is what lets the calls below run on defaults: a service that
    // omits "data" does not fail the pairing.
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.data, Json::object());
    const BrokerCredentials broker = broker_credentials(result.data);
    EXPECT_EQ(broker.user, "agent-1");
    EXPECT_EQ(broker.password, "");
    EXPECT_EQ(broker.port, 8883);
    EXPECT_EQ(paired_device_text(result.data), "?");
}

TEST_F(Pairing, RedirectIsNotFollowedSoCredentialsStayWithTheFirstServer) {
    // The target is on the same emulator, so a followed redirect would show up as a second entry
    // in the log. The count of one below rules that out.
    const std::string elsewhere = emulator_->base_url() + "/collect";
    emulator_->set_scenario({{"redirect", {{"/lab/api/devices/pair", elsewhere}}}});
    const PairingResult result = pair(request());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "HTTP 302");
    const auto requests = emulator_->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["path"], "/lab/api/devices/pair");
}

TEST_F(Pairing, NothingIsSentWithoutVerifiedHttps) {
    const std::string host_port = "127.0.0.1:" + std::to_string(emulator_->port());
    // One address has the wrong scheme and the other has none. Both lead to the emulator's real
    // port, so the empty log afterwards shows that no request was made.
    for (const std::string& address : {"http://" + host_port, host_port}) {
        PairingRequest r = request();
        r.address = address;
        const PairingResult result = pair(r);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, kPairingNeedsHttps);
    }
    EXPECT_TRUE(emulator_->requests().empty());

    // A server whose certificate does not match never sees the credentials.
    for (const char* leaf : {"wronghost", "stranger"}) {
        // A second emulator can share the directory because its scenario and log files are named
        // after the leaf, for example wronghost-requests.jsonl.
        const ServiceEmulator other(pki_, leaf, dir_->path());
        PairingRequest r = request();
        r.address = other.base_url();
        const PairingResult result = pair(r);
        EXPECT_FALSE(result.ok) << leaf;
        EXPECT_FALSE(result.error.empty());
        // The handshake must fail before any HTTP is sent, so not even a request without
        // credentials may be logged.
        EXPECT_TRUE(other.requests().empty()) << leaf;
    }
}

TEST_F(Pairing, TransportFailuresAreCutTo120Characters) {
    emulator_->set_scenario({{"silent", true}});
    const PairingResult silent = pair(request(), 300ms);
    EXPECT_FALSE(silent.ok);
    // The fragment matches both "Timed out" and "timed out".
    EXPECT_NE(silent.error.find("imed out"), std::string::npos) << silent.error;

    PairingRequest closed = request();
    closed.address = "https://127.0.0.1:" + std::to_string(testing::closed_port());
    EXPECT_FALSE(pair(closed).ok);

    PairingRequest long_name = request();
    // A DNS label holds at most 63 characters, so a label of 200 cannot resolve. Exactly 120
    // characters in the result show that the message was longer and was cut.
    long_name.address = "https://" + std::string(200, 'a') + ".invalid/";
    const PairingResult unresolved = pair(long_name);
    EXPECT_FALSE(unresolved.ok);
    EXPECT_EQ(testing::utf8_chars(unresolved.error), 120u) << unresolved.error;
}

}  // namespace
}  // namespace tavrelo
