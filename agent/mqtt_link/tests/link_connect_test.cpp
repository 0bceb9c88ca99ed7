// Connecting: the retained online status, and every way the connect step
// can fail without leaving a client behind.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>

#include <fstream>

#include "link_fixture.hpp"
#include "tavrelo/json_text.hpp"
#include "tavrelo/utf8_text.hpp"

namespace tavrelo::mqtt_testing {
namespace {

// The key order matters because the expected status text repeats it byte for byte. The nulls and
// Cyrillic strings check that both pass through unchanged.
Record test_snapshot() {
    return Record::parse(R"({
        "spectrometer": {"connected": false, "port": null, "model": null, "range_nm": null,
                         "name": "Стенд 1"},
        "artnet": {"host": "127.0.0.1", "universe": 0, "stream": true, "hz": 40,
                   "packets": 7, "mode": "локальный тест"},
        "capabilities": ["measure", "artnet"]})");
}

using ConnectTest = LinkTest;

TEST_F(ConnectTest, PublishesRetainedOnlineStatusWithTheSnapshotTakenOnTheUiThread) {
    auto service = service_for(shared_broker().port());
    bool provider_on_ui_thread = true;
    link->snapshot_provider = [&] {
        // &= makes a failure stick: one call on another thread leaves the flag false, whatever
        // later calls do.
        provider_on_ui_thread &= QThread::currentThread() == QCoreApplication::instance()->thread();
        return test_snapshot();
    };
    ASSERT_TRUE(connect_link());
    ASSERT_TRUE(await_status(QString::fromStdString("брокер: подписан " + device)));
    EXPECT_TRUE(statuses.back()["connected"].get<bool>());

    const std::string expected =
        R"({"online": true, "device": ")" + device +
        R"(", "app": "agent", "version": "0.4.0", "spectrometer": {"connected": false, )"
        R"("port": null, "model": null, "range_nm": null, "name": "Стенд 1"}, )"
        R"("artnet": {"host": "127.0.0.1", "universe": 0, "stream": true, "hz": 40, )"
        R"("packets": 7, "mode": "локальный тест"}, "capabilities": ["measure", "artnet"]})";
    // This client subscribed before the link connected, so it receives the status as it is
    // published.
    auto live = await_message(*service, topics.status);
    ASSERT_TRUE(live);
    EXPECT_EQ(live->payload, expected);
    EXPECT_TRUE(provider_on_ui_thread);

    // Someone who subscribes later still finds it: it is retained.
    auto late = service_for(shared_broker().port());
    auto retained = await_message(*late, topics.status);
    ASSERT_TRUE(retained);
    // A broker sets this flag when it delivers a stored message to a new subscription, so it
    // proves the status was kept and not merely sent again.
    EXPECT_TRUE(retained->retain);
    EXPECT_EQ(retained->payload, expected);
}

// Only the start of the detail is compared, which leaves room for library wording that may vary
// after it.
struct FailureCase {
    const char* what;
    QString host;
    QString port;  // "good" for the broker's good listener
    QString ca;    // "good" for the test CA
    std::string detail_prefix;
};

TEST_F(ConnectTest, FailedConnectStepReportsKindAndMessageAndLeavesNoClient) {
    // This file exists and opens but holds no usable certificate, which sets it apart from the
    // missing-file case.
    const std::string junk_ca = (pki().dir / "junk-ca.crt").string();
    std::ofstream(junk_ca) << "-----BEGIN CERTIFICATE-----\nnot base64\n";
    const QString good_port = QString::number(shared_broker().port());
    const QString good_ca = QString::fromStdString(pki().ca_crt);
    // free_port() has closed its socket again, so connecting there is refused. The .invalid domain
    // is reserved and never resolves, which makes the lookup fail on any network.
    const FailureCase cases[] = {
        {"closed port", "127.0.0.1", QString::number(free_port()), good_ca,
         "NetworkError: Connection refused"},
        {"port not a number", "127.0.0.1", "88x3", good_ca, "PortError: not a port number: 88x3"},
        {"port out of range", "127.0.0.1", "70000", good_ca, "PortError"},
        {"unknown host", "no-such-host.invalid", good_port, good_ca, "LookupError"},
        {"missing CA file", "127.0.0.1", good_port, "/nonexistent/ca.crt",
         "TLSError: CA file cannot be used: /nonexistent/ca.crt"},
        {"CA file that is no certificate", "127.0.0.1", good_port, QString::fromStdString(junk_ca),
         "TLSError"},
    };
    auto service = service_for(shared_broker().port());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case so that the count of two below covers this attempt alone.
        statuses.clear();
        EXPECT_FALSE(connect_link_to(c.host, c.port, c.ca));
        EXPECT_FALSE(link->has_client());
        ASSERT_EQ(statuses.size(), 2u);  // "отключён" first, then the failure
        EXPECT_EQ(statuses[0]["detail"], "отключён");
        EXPECT_FALSE(statuses[1]["connected"].get<bool>());
        // rfind with position 0 can match only at the very start, so a result of 0 means "begins
        // with" and anything else is npos.
        EXPECT_EQ(statuses[1]["detail"].get<std::string>().rfind(c.detail_prefix, 0), 0u)
            << statuses[1]["detail"];
    }
    // A bad CA never turns into a plain-text connection: nothing got through.
    EXPECT_TRUE(gather(*service, topics.status, 300ms).empty());
}

TEST_F(ConnectTest, LongFailureTextIsCutTo160Characters) {
    QString ca = "/nonexistent/";
    // Uncut, the text would have 47 + 200 = 247 characters. The letter takes two bytes in UTF-8,
    // so a limit that counted bytes would give a different size below.
    for (int i = 0; i < 200; ++i)
        ca += QStringLiteral("й");
    EXPECT_FALSE(connect_link_to("127.0.0.1", QString::number(shared_broker().port()), ca));
    const std::string detail = last_detail();
    EXPECT_EQ(detail.rfind("TLSError: CA file cannot be used: /nonexistent/йй", 0), 0u);
    // 47 ASCII characters, then 113 two-byte ones: 160 characters.
    EXPECT_EQ(detail.size(), 47u + 113u * 2u);
    // Cutting again changes nothing, so the text is already within 160 characters.
    EXPECT_EQ(cut_code_points(detail, 160), detail);
}

struct RefusedPeer {
    const char* what;
    int port;
    std::string ca;
};

TEST_F(ConnectTest, UntrustedBrokerCertificateIsRefused) {
    // The two peers fail different checks: the first chain does not lead to the given CA, while
    // the second does but its certificate names elsewhere.invalid, not 127.0.0.1.
    const RefusedPeer peers[] = {
        {"certificate from another CA", shared_broker().port(), pki().other_ca_crt},
        {"certificate for another host", shared_broker().wrong_host_port(), pki().ca_crt},
    };
    auto service = service_for(shared_broker().port());
    for (const auto& peer : peers) {
        SCOPED_TRACE(peer.what);
        statuses.clear();
        matched_statuses = 0;
        // libmosquitto reports the failure either from the connect step or,
        // a moment later, only from its network thread, which then stops.
        const bool step_ok = connect_link_to("127.0.0.1", QString::number(peer.port),
                                             QString::fromStdString(peer.ca));
        // Losing the client is the outcome both paths share, so the test waits for that; step_ok
        // is printed only to tell which path was taken.
        ASSERT_TRUE(pump_until([&] { return !link->has_client(); }, 5s)) << step_ok;
        EXPECT_FALSE(ever_connected());
        EXPECT_EQ(last_detail().rfind("TLSError: ", 0), 0u) << last_detail();
        EXPECT_NE(last_detail().find("certificate verify failed"), std::string::npos)
            << last_detail();
    }
    EXPECT_TRUE(gather(*service, topics.status, 200ms).empty());
}

TEST_F(ConnectTest, ConnectStepIsBoundedWhenTheBrokerNeverAnswers) {
    // A listener whose accept queue is full drops further SYNs: the TCP
    // connect hangs, as with a host that has vanished.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // With a backlog of 0, Linux still queues one finished connection. `filler` takes that place
    // and nobody calls accept, so the queue stays full.
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    link->set_connect_timeout(300ms);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(connect_link_to("127.0.0.1", QString::number(ntohs(addr.sin_port)),
                                 QString::fromStdString(pki().ca_crt)));
    const auto took = std::chrono::steady_clock::now() - start;
    // The 2 s bound leaves slack for a slow machine yet is far below the time TCP itself would
    // keep retrying.
    EXPECT_LT(took, 2s);
    EXPECT_FALSE(link->has_client());
    EXPECT_EQ(last_detail(), "TimeoutError: no connection within 300 ms");
    ::close(filler);
    ::close(listener);
}

TEST_F(ConnectTest, BrokerRefusalIsReportedThenWhatTheClientDoesNext) {
    // The connect step succeeds even with a wrong password, because the broker's verdict comes
    // later and is reported as a status.
    ASSERT_TRUE(connect_link("wrong-password"));
    // MQTT 3.1.1 CONNACK return code 5: not authorized.
    ASSERT_TRUE(await_status("брокер отказал (rc=5)"));
    EXPECT_FALSE(statuses.back()["connected"].get<bool>());
    EXPECT_TRUE(await_status("соединение потеряно, восстановление…"));
    EXPECT_TRUE(link->has_client());  // the client keeps trying by itself

    link->disconnect_broker();
    // The client was retrying by itself, so the loop runs a little longer: a late retry would
    // replace "отключён" as the last status.
    pump_for(300ms);
    EXPECT_EQ(last_detail(), "отключён");
    EXPECT_FALSE(ever_connected());
}

}  // namespace
}  // namespace tavrelo::mqtt_testing
