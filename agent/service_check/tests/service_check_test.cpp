// The checks and the CA download against real peers on 127.0.0.1: the HTTPS
// service emulator, plain TCP listeners and closed ports.
#include "service_check/service_check.hpp"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "service_check/address_rules.hpp"
#include "support/service_test_support.hpp"

namespace tavrelo {
namespace {

using namespace std::chrono_literals;
using json::Json;
using testing::ServiceEmulator;
using testing::TcpListener;
using testing::TempDir;

// Binary mode keeps the bytes as stored, so PEM files compare exactly. A file that cannot be
// opened reads as an empty string.
std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The emulator and certificates live for the whole suite, but the home directory is new for each
// test. A ca.crt left by one test would otherwise be taken as the cached file by the next and hide
// a missing download.
class ServiceCheck : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        pki_ = testing::make_test_pki(dir_->path() / "pki");
        emulator_ = std::make_unique<ServiceEmulator>(pki_, "server", dir_->path());
    }
    static void TearDownTestSuite() {
        emulator_.reset();
        dir_.reset();
    }
    void SetUp() override {
        emulator_->set_scenario(Json::object());
        emulator_->clear_requests();
        home_ = std::make_unique<TempDir>();
    }

    // Paths come back in the order the emulator logged them, so a comparison checks the number and
    // the order of requests together.
    static std::vector<std::string> paths_requested() {
        std::vector<std::string> paths;
        for (const Json& entry : emulator_->requests()) {
            paths.push_back(entry["path"]);
        }
        return paths;
    }

    TlsTrust trust() const { return {pki_.ca()}; }
    std::string url() const { return emulator_->base_url(); }
    // This subdirectory is not created here. ensure_ca has to make it, and tests that need a file
    // in it beforehand create it themselves.
    std::filesystem::path home() const { return home_->path() / "agent-home"; }

    static inline std::unique_ptr<TempDir> dir_;
    static inline testing::TestPki pki_;
    static inline std::unique_ptr<ServiceEmulator> emulator_;
    std::unique_ptr<TempDir> home_;
};

TEST_F(ServiceCheck, StatusPageIsOkOnlyFor200) {
    // 204 is a success in HTTP but fails here, since the check accepts 200 alone. The detail names
    // the status in both outcomes.
    const std::pair<int, bool> cases[] = {
        {200, true}, {204, false}, {401, false}, {404, false}, {500, false}};
    for (const auto& [code, ok] : cases) {
        emulator_->set_scenario({{"status", {{"code", code}}}});
        const CheckResult result = check_status_page(url(), 5s, trust());
        EXPECT_EQ(result.ok, ok) << code;
        EXPECT_EQ(result.detail, "HTTP " + std::to_string(code));
    }
}

TEST_F(ServiceCheck, StatusPageRedirectIsReportedNotFollowed) {
    // The target is the same emulator, so following the redirect would add "/elsewhere" to the
    // logged paths.
    emulator_->set_scenario({{"redirect", {{"/status", url() + "/elsewhere"}}}});
    const CheckResult result = check_status_page(url(), 5s, trust());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.detail, "HTTP 302");
    EXPECT_EQ(paths_requested(), std::vector<std::string>{"/status"});
}

TEST_F(ServiceCheck, TrailingSlashesAndAddressPathGiveTheSameRules) {
    for (const std::string suffix : {"", "/", "///"}) {
        EXPECT_TRUE(check_status_page(url() + suffix, 5s, trust()).ok) << suffix;
    }
    // The path of the address is kept and its trailing slashes are dropped: "/lab//" becomes
    // "/lab/status", which the emulator does not know.
    EXPECT_EQ(check_status_page(url() + "/lab//", 5s, trust()).detail, "HTTP 404");
    // The log is not cleared between calls, so it holds the three requests of the loop and then
    // this one.
    EXPECT_EQ(paths_requested(),
              (std::vector<std::string>{"/status", "/status", "/status", "/lab/status"}));
}

TEST_F(ServiceCheck, StatusPageFailuresCarryTheCauseCutTo120Characters) {
    struct Case {
        std::string address;
        std::string needle;  // a word of the cause
    };
    // The needles are fragments that survive changes in wording: "onnect" fits "Connection" as
    // well as "connect". The first two addresses point at the emulator's live port and must be
    // refused because of their form.
    const Case cases[] = {
        {"127.0.0.1:" + std::to_string(emulator_->port()), "scheme"},
        {"http://127.0.0.1:" + std::to_string(emulator_->port()), "http"},
        {"https://127.0.0.1:" + std::to_string(testing::closed_port()), "onnect"},
        {"https://name.invalid", "resolve"},
        {"https://" + std::string(300, 'a') + "/", "resolve"},
    };
    for (const Case& c : cases) {
        const CheckResult result = check_status_page(c.address, 2s, trust());
        EXPECT_FALSE(result.ok) << c.address;
        EXPECT_NE(result.detail.find(c.needle), std::string::npos) << result.detail;
        EXPECT_LE(testing::utf8_chars(result.detail), 120u) << result.detail;
    }
    // Had either of the first two addresses led to a request, it would be logged here.
    EXPECT_TRUE(emulator_->requests().empty());
}

TEST_F(ServiceCheck, LongCyrillicFailureIsCutByCharactersNotBytes) {
    std::string address;
    // Each letter takes two bytes, so the address alone is 200 bytes long. A cut at 120 bytes
    // would leave fewer than 120 characters and could split a letter, hence the exact comparison
    // below.
    for (int i = 0; i < 100; ++i) {
        address += "я";
    }
    const CheckResult result = check_status_page(address, 1s, trust());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(testing::utf8_chars(result.detail), 120u) << result.detail;
}

TEST_F(ServiceCheck, ServerCertificateIsVerifiedWithHostName) {
    // Without the test CA the system trust store must reject the emulator.
    const CheckResult untrusted = check_status_page(url(), 5s, TlsTrust{});
    EXPECT_FALSE(untrusted.ok);
    EXPECT_NE(untrusted.detail.find("certificate"), std::string::npos) << untrusted.detail;

    for (const char* leaf : {"wronghost", "stranger"}) {
        // Its files carry the leaf's name, so this emulator does not disturb the scenario or log
        // of the shared one.
        const ServiceEmulator other(pki_, leaf, dir_->path());
        const CheckResult result = check_status_page(other.base_url(), 5s, trust());
        EXPECT_FALSE(result.ok) << leaf;
        EXPECT_FALSE(result.detail.empty());
        EXPECT_TRUE(other.requests().empty()) << leaf;
    }
}

TEST_F(ServiceCheck, SilentServerTimesOutWithinTheGivenTime) {
    emulator_->set_scenario({{"silent", true}});
    const auto start = std::chrono::steady_clock::now();
    const CheckResult result = check_status_page(url(), 300ms, trust());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.detail.find("imed out"), std::string::npos) << result.detail;
    // Three seconds leave room for a slow machine yet stay under the five that check_all waits, so
    // a check ignoring its timeout argument would be caught.
    EXPECT_LT(took, 3s);
}

TEST_F(ServiceCheck, CheckAllRunsStatusPageThenBrokerPortInOrder) {
    // The emulator's address carries its HTTPS port; the broker is reached on
    // the same host at its own port.
    const TcpListener broker;
    const auto rows = check_all(url(), broker.port(), trust());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "страница статуса");
    EXPECT_TRUE(rows[0].ok);
    EXPECT_EQ(rows[0].detail, "HTTP 200");
    EXPECT_EQ(rows[1].name, "MQTT-брокер");
    EXPECT_TRUE(rows[1].ok) << rows[1].detail;

    // Nothing serves https on 127.0.0.1:443 here, while the broker port is open.
    const auto by_text = check_all("https://127.0.0.1/", std::to_string(broker.port()), trust());
    ASSERT_EQ(by_text.size(), 2u);
    EXPECT_FALSE(by_text[0].ok);
    EXPECT_TRUE(by_text[1].ok) << by_text[1].detail;
    EXPECT_EQ(by_text[1].detail, "порт " + std::to_string(broker.port()) + " открыт");
}

TEST_F(ServiceCheck, CheckAllWaitsTheRealFiveSecondsForASilentStatusPage) {
    emulator_->set_scenario({{"silent", true}});
    const auto start = std::chrono::steady_clock::now();
    // No timeout is passed, so this measures the built-in one. Nothing is expected to listen on
    // the default MQTT port, which makes the second row fail too.
    const auto rows = check_all(url(), kDefaultMqttPort, trust());
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(rows[0].ok);
    EXPECT_NE(rows[0].detail.find("imed out"), std::string::npos) << rows[0].detail;
    EXPECT_FALSE(rows[1].ok);
    // The lower bound sits 100 ms under five seconds to allow for timer rounding. The upper bound
    // leaves three seconds for the broker check and a slow machine.
    EXPECT_GE(took, 4900ms);
    EXPECT_LT(took, 8s);
}

TEST(CheckMqtt, OpenPortPassesWithThePortAsGiven) {
    const TcpListener broker;
    const std::string port = std::to_string(broker.port());
    // Only the host matters to the broker check, so http and a missing scheme are accepted here,
    // although the status page check refuses both.
    const std::string addresses[] = {"https://127.0.0.1", "https://127.0.0.1/a/b",
                                     "http://127.0.0.1/", "127.0.0.1/status", "127.0.0.1"};
    for (const std::string& address : addresses) {
        // The number and the text form of the port must agree in result and in wording.
        const CheckResult by_number = check_mqtt(address, broker.port());
        EXPECT_TRUE(by_number.ok) << address << ": " << by_number.detail;
        EXPECT_EQ(by_number.detail, "порт " + port + " открыт");
        const CheckResult by_text = check_mqtt(address, port);
        EXPECT_TRUE(by_text.ok) << address;
        EXPECT_EQ(by_text.detail, "порт " + port + " открыт");
    }
}

TEST(CheckMqtt, FailuresGiveTheirCause) {
    const TcpListener broker;
    const std::string open = std::to_string(broker.port());
    const std::string closed = std::to_string(testing::closed_port());
    struct Case {
        std::string address;
        std::string port;
    };
    // The port text must be a whole decimal number in range. " " + open and open + "x" both
    // contain a port that is really open, so a lenient parser would connect and report success.
    // The address with "lab@" likewise points at a reachable host and is still refused.
    const Case cases[] = {
        {"https://127.0.0.1", closed},
        // The address's own port is the service's, not the broker's.
        {"https://127.0.0.1:" + open + "/", closed},
        {"https://name.invalid", open},
        {"https://127.0.0.1", "mqtt"},
        {"https://127.0.0.1", ""},
        {"https://127.0.0.1", "-1"},
        {"https://127.0.0.1", " " + open},
        {"https://127.0.0.1", open + "x"},
        {"https://127.0.0.1", "70000"},
        {"https://127.0.0.1", "0"},
        {"https://lab@127.0.0.1", open},
        {"", open},
    };
    for (const Case& c : cases) {
        const CheckResult result = check_mqtt(c.address, c.port, 1s);
        EXPECT_FALSE(result.ok) << c.address << " " << c.port;
        EXPECT_FALSE(result.detail.empty());
        EXPECT_LE(testing::utf8_chars(result.detail), 120u);
    }
    // The numeric form is range-checked as well. Cut to 16 bits, 70000 would silently become port
    // 4464.
    EXPECT_FALSE(check_mqtt("https://127.0.0.1", 70000).ok);
}

TEST(CheckMqtt, UnansweredConnectTimesOutWithinTheGivenTime) {
    // With a backlog of 0, the one connection made by fill_backlog is enough to fill the queue, so
    // the check's own connect gets no answer.
    TcpListener broker(0);
    broker.fill_backlog();  // further SYNs are dropped
    const auto start = std::chrono::steady_clock::now();
    const CheckResult result = check_mqtt("https://127.0.0.1", broker.port(), 300ms);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.detail.find("imed out"), std::string::npos) << result.detail;
    EXPECT_LT(took, 3s);
}

TEST_F(ServiceCheck, CaIsDownloadedOnceAndKeptUnchanged) {
    const std::string pem = read_all(pki_.ca());
    emulator_->set_scenario({{"ca", {{"file", pki_.ca().string()}}}});
    const auto path = ensure_ca(url() + "/", home(), trust());
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, home() / "ca.crt");
    EXPECT_EQ(read_all(*path), pem);
    EXPECT_EQ(paths_requested(), std::vector<std::string>{"/download/ca.crt"});
    // Nothing but the file is left in the home directory.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home()), {}), 1);

    // This body carries the marker and would be accepted as a download. The old content can
    // therefore survive only because the cached file stops ensure_ca from asking again.
    emulator_->set_scenario({{"ca", {{"body", "changed BEGIN CERTIFICATE"}}}});
    EXPECT_EQ(ensure_ca(url(), home(), trust()), path);
    EXPECT_EQ(read_all(*path), pem);
    EXPECT_EQ(emulator_->requests().size(), 1u);
}

// A rotated broker CA: fetched again only when asked, and only a different
// certificate counts as renewed.
TEST_F(ServiceCheck, RenewedCaReplacesTheCachedFileOnlyWhenItChanged) {
    const std::string pem = read_all(pki_.ca());
    std::filesystem::create_directories(home());
    // The temporary stream closes at the end of the statement, so the old certificate is on disk
    // before renew_ca compares against it.
    std::ofstream(home() / "ca.crt") << "-----BEGIN CERTIFICATE-----\nold\n";
    emulator_->set_scenario({{"ca", {{"file", pki_.ca().string()}}}});
    EXPECT_TRUE(renew_ca(url(), home(), trust()));
    EXPECT_EQ(read_all(home() / "ca.crt"), pem);
    // The service still publishes what we hold: connecting again is pointless.
    EXPECT_FALSE(renew_ca(url(), home(), trust()));
    // Both calls went to the network: unlike ensure_ca, renew_ca does not let the cached file
    // spare the download.
    EXPECT_EQ(paths_requested(),
              (std::vector<std::string>{"/download/ca.crt", "/download/ca.crt"}));

    struct Case {
        const char* what;
        Json scenario;
        TlsTrust trust;
    };
    // A failed renewal returns false, just as an unchanged certificate does, and leaves the held
    // file alone. The second body contains the marker, so its refusal can come only from the empty
    // trust, which means the system store.
    const Case failures[] = {
        {"no certificate in the reply", {{"ca", {{"body", "<html>maintenance</html>"}}}}, trust()},
        {"service unknown to the trust store", {{"ca", {{"body", "BEGIN CERTIFICATE x"}}}}, {}},
        {"silent service", {{"silent", true}}, trust()},
    };
    for (const Case& c : failures) {
        emulator_->set_scenario(c.scenario);
        EXPECT_FALSE(renew_ca(url(), home(), c.trust, 300ms)) << c.what;
        EXPECT_EQ(read_all(home() / "ca.crt"), pem) << c.what;
    }
}

TEST_F(ServiceCheck, CachedCaIsUsedWithoutLookingAtItOrTheNetwork) {
    std::filesystem::create_directories(home());
    std::ofstream(home() / "ca.crt") << "not a certificate at all";
    const std::string unreachable = "https://127.0.0.1:" + std::to_string(testing::closed_port());
    // The first address cannot be reached and the last is not https. Both still return the cached
    // path, so the file is looked for before the address is judged.
    for (const std::string& address : {unreachable, url(), std::string("http://x")}) {
        EXPECT_EQ(ensure_ca(address, home(), trust()), home() / "ca.crt");
    }
    EXPECT_TRUE(emulator_->requests().empty());
}

TEST_F(ServiceCheck, CaIsNotWrittenWhenTheDownloadIsNotACertificate) {
    struct Case {
        const char* what;
        Json scenario;
        std::string address_suffix;
    };
    // The 500 case has a proper marker in its body, so the status must be checked first. The
    // lower-case case shows that the marker is matched by exact case.
    const Case cases[] = {
        {"html page", {{"ca", {{"body", "<html>maintenance</html>"}}}}, ""},
        {"no file", Json::object(), ""},
        {"marker in an error page",
         {{"ca", {{"code", 500}, {"body", "-----BEGIN CERTIFICATE-----"}}}},
         ""},
        {"redirect", {{"redirect", {{"/download/ca.crt", "https://127.0.0.1:1/ca.crt"}}}}, ""},
        {"silent", {{"silent", true}}, ""},
        {"lower-case marker", {{"ca", {{"body", "-----begin certificate-----"}}}}, ""},
    };
    for (const Case& c : cases) {
        emulator_->set_scenario(c.scenario);
        // A file left by one case would make the next call return the cached path instead of
        // nullopt, so the cases also guard one another.
        EXPECT_EQ(ensure_ca(url(), home(), trust(), 300ms), std::nullopt) << c.what;
        EXPECT_FALSE(std::filesystem::exists(home() / "ca.crt")) << c.what;
    }
}

TEST_F(ServiceCheck, CaIsFetchedOnlyOverVerifiedHttps) {
    emulator_->set_scenario({{"ca", {{"file", pki_.ca().string()}}}});
    const std::string host_port = "127.0.0.1:" + std::to_string(emulator_->port());
    // The scheme is compared as written, so the upper-case form is turned down along with http and
    // a missing scheme.
    for (const std::string& address : {"http://" + host_port, host_port, "HTTPS://" + host_port}) {
        EXPECT_EQ(ensure_ca(address, home(), trust()), std::nullopt) << address;
    }
    EXPECT_TRUE(emulator_->requests().empty());
    // The system trust store does not know the test CA.
    EXPECT_EQ(ensure_ca(url(), home(), TlsTrust{}), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(home() / "ca.crt"));
}

TEST_F(ServiceCheck, FailedWriteLeavesNoFile) {
    emulator_->set_scenario({{"ca", {{"file", pki_.ca().string()}}}});
    // The home directory cannot be created under a regular file.
    const std::filesystem::path blocker = home_->path() / "blocker";
    // A regular file stands where a parent directory would be needed, so creating "home" beneath
    // it must fail.
    std::ofstream(blocker) << "x";
    EXPECT_EQ(ensure_ca(url(), blocker / "home", trust()), std::nullopt);

    // A file size limit makes the write itself fail half-way.
    std::filesystem::create_directories(home());
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Exceeding the file size limit raises SIGXFSZ, which ends the process by default. Ignored, it
    // lets the write return an error that ensure_ca can handle.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = saved;
    // Lowering the soft limit alone lets the test raise it again without privileges. The emulator
    // is a separate process started earlier, so its own writes are not limited.
    tiny.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    const auto result = ensure_ca(url(), home(), trust());
    // The limit covers the whole process, including test output redirected to a file, so it is
    // lifted before the expectations can print anything.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(result, std::nullopt);
    // An empty directory means that a partly written temporary file was removed too, not just that
    // ca.crt is absent.
    EXPECT_TRUE(std::filesystem::is_empty(home()));
}

}  // namespace
}  // namespace tavrelo
