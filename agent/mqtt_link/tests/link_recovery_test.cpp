// Losing the broker and losing the agent: automatic reconnection with a new
// subscription, and the last will when the agent ends without a word.
#include <chrono>
#include <csignal>
#include <thread>

#include "link_fixture.hpp"
#include "tavrelo/testing/scratch_dir.hpp"

namespace tavrelo::mqtt_testing {
namespace {

std::string offline(const std::string& device) {
    return R"({"online": false, "device": ")" + device +
           R"(", "app": "agent", "version": "0.4.0"})";
}

using RecoveryTest = LinkTest;

// A graceful stop, and a broker that just dies (SIGKILL; a host crash or a
// reset connection look the same): the link comes back after both.
class BrokerLoss : public RecoveryTest, public ::testing::WithParamInterface<int> {};

TEST_P(BrokerLoss, ReconnectsResubscribesAndRepublishes) {
    TestBroker broker;  // our own: it gets restarted
    link->set_heartbeat_interval(200ms);
    ASSERT_TRUE(connect_link_to("127.0.0.1", QString::number(broker.port()),
                                QString::fromStdString(pki().ca_crt)));
    const QString subscribed = QString::fromStdString("брокер: подписан " + device);
    ASSERT_TRUE(await_status(subscribed));

    broker.stop(GetParam());
    ASSERT_TRUE(await_status("соединение потеряно, восстановление…"));
    std::this_thread::sleep_for(1500ms);  // down for a while: a failed retry or two
    broker.start();  // no persistence: it remembers neither subscription nor status
    auto service = service_for(broker.port());
    const auto back = std::chrono::steady_clock::now();
    ASSERT_TRUE(await_status(subscribed, 15s));
    EXPECT_LT(std::chrono::steady_clock::now() - back, 5s) << "back within 5 s of the broker";

    auto status = await_message(*service, topics.status);
    ASSERT_TRUE(status);
    EXPECT_EQ(Record::parse(status->payload)["online"], true);
    // Only a new subscription brings commands: the broker kept nothing.
    await_subscribed(*service);
    service->publish(topics.cmd, R"({"type": "measure"})");
    auto ack = await_message(*service, topics.evt);
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->payload, R"({"cmd": "measure", "ok": true})");

    link->disconnect_broker();
}

INSTANTIATE_TEST_SUITE_P(GracefulAndAbrupt, BrokerLoss, ::testing::Values(SIGTERM, SIGKILL));

// The broker's CA rotated: the cached file no longer verifies the broker's
// certificate. The link asks once for the CA again and, with a different one,
// tries again at once; with nothing new it does not ask in a loop.
class CaRotation : public RecoveryTest {
  protected:
    // Counts the requests; `renewed_ca` (if any) is what the service now
    // publishes.
    void serve_ca(std::string renewed_ca) {
        link->set_ca_renewer([this, renewed_ca] {
            ++renewals;
            if (renewed_ca.empty() || testing::slurp(renewed_ca) == testing::slurp(ca_file))
                return false;
            testing::spit(ca_file, testing::slurp(renewed_ca));
            return true;
        });
    }
    bool connect_with_cached(const std::string& cached_ca, int port) {
        testing::spit(ca_file, testing::slurp(cached_ca));
        return connect_link_to("127.0.0.1", QString::number(port),
                               QString::fromStdString(ca_file.string()));
    }

    testing::ScratchDir home{"tavrelo-ca-rotation"};
    std::filesystem::path ca_file = home.path() / "ca.crt";
    std::atomic<int> renewals{0};
};

TEST_F(CaRotation, BrokerBackWithARotatedCertificateIsRejoinedWithTheNewCa) {
    TestBroker broker;
    serve_ca(pki().rotated_ca_crt);
    link->set_heartbeat_interval(200ms);
    ASSERT_TRUE(connect_with_cached(pki().ca_crt, broker.port()));
    const QString subscribed = QString::fromStdString("брокер: подписан " + device);
    ASSERT_TRUE(await_status(subscribed));

    broker.stop(SIGKILL);
    broker.use_certificate(pki().rotated_server_crt);
    broker.start();
    const auto back = std::chrono::steady_clock::now();
    ASSERT_TRUE(await_status(subscribed, 15s));
    EXPECT_LT(std::chrono::steady_clock::now() - back, 5s);
    EXPECT_EQ(renewals, 1);
    EXPECT_EQ(testing::slurp(ca_file), testing::slurp(pki().rotated_ca_crt));
    link->disconnect_broker();
}

TEST_F(CaRotation, BrokerBackForAWhileWithAnUntrustedCertificateIsRejoinedWhenItIsFixed) {
    TestBroker broker;
    serve_ca({});  // the service has nothing newer
    ASSERT_TRUE(connect_with_cached(pki().ca_crt, broker.port()));
    const QString subscribed = QString::fromStdString("брокер: подписан " + device);
    ASSERT_TRUE(await_status(subscribed));

    broker.stop(SIGKILL);
    broker.use_certificate(pki().rotated_server_crt);
    broker.start();
    // Reported, and the link keeps its client: the broker may come right.
    ASSERT_TRUE(pump_until([&] { return last_detail().find("certificate verify failed") !=
                                        std::string::npos; },
                           10s))
        << last_detail();
    EXPECT_EQ(last_detail().rfind("TLSError: ", 0), 0u) << last_detail();
    EXPECT_TRUE(link->has_client());

    broker.stop(SIGKILL);
    broker.use_certificate(pki().server_crt);
    broker.start();
    const auto back = std::chrono::steady_clock::now();
    ASSERT_TRUE(await_status(subscribed, 15s));
    EXPECT_LT(std::chrono::steady_clock::now() - back, 5s);
    EXPECT_EQ(renewals, 1) << "asked once, not at every attempt";
    auto service = service_for(broker.port());
    auto status = await_message(*service, topics.status);
    ASSERT_TRUE(status);
    EXPECT_EQ(Record::parse(status->payload)["online"], true);
    link->disconnect_broker();
}

TEST_F(CaRotation, StaleCachedCaAtConnectIsRenewedOnce) {
    struct Case {
        const char* what;
        std::string published;  // what the service hands out now
        bool joins;
    };
    const Case cases[] = {
        {"the service has the broker's CA", pki().ca_crt, true},
        {"the service has nothing newer", pki().other_ca_crt, false},
        {"the service is out of reach", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        statuses.clear();
        matched_statuses = 0;
        renewals = 0;
        serve_ca(c.published);
        // The failure shows either in the connect step or a moment later.
        connect_with_cached(pki().other_ca_crt, shared_broker().port());
        if (c.joins) {
            EXPECT_TRUE(await_status(QString::fromStdString("брокер: подписан " + device)));
        } else {
            ASSERT_TRUE(pump_until([&] { return !link->has_client(); }, 5s));
            EXPECT_NE(last_detail().find("certificate verify failed"), std::string::npos)
                << last_detail();
        }
        EXPECT_EQ(renewals, 1);
        link->disconnect_broker();
    }
}

TEST_F(RecoveryTest, KilledAgentLeavesItsLastWill) {
    auto service = service_for(shared_broker().port());
    ChildProcess agent;
    agent.start({WILL_HELPER, "127.0.0.1", std::to_string(shared_broker().port()), kAgentUser,
                 kAgentPassword, device, pki().ca_crt},
                true);
    ASSERT_EQ(agent.read_line(10s), "connected");
    auto online = await_message(*service, topics.status);
    ASSERT_TRUE(online);
    EXPECT_EQ(Record::parse(online->payload)["online"], true);

    agent.kill_and_wait(SIGKILL);
    auto will = await_message(*service, topics.status);
    ASSERT_TRUE(will);
    EXPECT_EQ(will->payload, offline(device));
    auto late = service_for(shared_broker().port());
    auto retained = await_message(*late, topics.status);
    ASSERT_TRUE(retained);
    EXPECT_TRUE(retained->retain);
    EXPECT_EQ(retained->payload, offline(device));
}

TEST_F(RecoveryTest, DestroyedLinkEndsWithoutDisconnectSoTheWillIsPublished) {
    auto service = service_for(shared_broker().port());
    ASSERT_TRUE(connect_link());
    ASSERT_TRUE(await_message(*service, topics.status));
    link.reset();  // as at the end of the agent, without disconnect_broker
    auto will = await_message(*service, topics.status);
    ASSERT_TRUE(will);
    EXPECT_EQ(will->payload, offline(device));
}

}  // namespace
}  // namespace tavrelo::mqtt_testing
