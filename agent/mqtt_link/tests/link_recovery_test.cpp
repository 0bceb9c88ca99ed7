// Losing the broker and losing the agent: automatic reconnection with a new
// subscription, and the last will when the agent ends without a word.
#include <chrono>
#include <csignal>
#include <thread>

#include "link_fixture.hpp"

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
