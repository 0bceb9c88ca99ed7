// Events made while the link is down wait in the outbox, survive the end of
// the link (as of the agent), and reach the service in order after the next
// connection, each once, with the time they were made.
#include <QRegularExpression>

#include "link_fixture.hpp"
#include "tcp_relay.hpp"
#include "tavrelo/testing/scratch_dir.hpp"
#include "tavrelo/write_queue.hpp"

namespace tavrelo::mqtt_testing {
namespace {

using OutboxTest = LinkTest;

std::size_t files_in(const std::filesystem::path& dir) {
    disk_writer().flush(10s);
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& item : std::filesystem::directory_iterator(dir))
        ++n;
    return n;
}

TEST_F(OutboxTest, EventsMadeOfflineArriveInOrderAfterARestart) {
    const tavrelo::testing::ScratchDir scratch("tavrelo-link-outbox");
    const auto dir = scratch.path() / "outbox";
    link->enable_outbox(dir);
    Record metrics = Record::object();
    metrics["peak_nm"] = 451.0;
    link->publish_spectrum({380.0, 381.0}, {0.0, 1.0}, metrics);
    link->publish_evt_type("measure", "первый");
    link->publish_evt_type("measure", "второй");
    EXPECT_EQ(link->outbox_size(), 3u);
    EXPECT_EQ(files_in(dir), 3u) << "on disk, for the next start";

    // The agent ends and starts again: a new link over the same outbox.
    link = std::make_unique<MqttLink>();
    link->enable_outbox(dir);
    EXPECT_EQ(link->outbox_size(), 3u);
    auto service = service_for(shared_broker().port());
    ASSERT_TRUE(connect_link());

    // The backlog is paced: after the first acknowledgement the next
    // waits its turn.
    ASSERT_TRUE(pump_until([&] { return link->outbox_size() == 2; }, 10s));
    EXPECT_TRUE(link->outbox_pacing());

    auto spectrum = await_message(*service, topics.evt, 10s);
    auto first = await_message(*service, topics.evt, 10s);
    auto second = await_message(*service, topics.evt, 10s);
    ASSERT_TRUE(spectrum && first && second);
    EXPECT_TRUE(QRegularExpression(R"(^\{"type": "spectrum", .*"measured_at": "\d{4}-)")
                    .match(QString::fromStdString(spectrum->payload))
                    .hasMatch())
        << spectrum->payload;
    EXPECT_EQ(first->payload, R"({"type": "measure", "detail": "первый"})");
    EXPECT_EQ(second->payload, R"({"type": "measure", "detail": "второй"})");
    ASSERT_TRUE(pump_until([&] { return link->outbox_size() == 0; }, 5s));
    EXPECT_EQ(files_in(dir), 0u) << "acknowledged: gone from the disk";
    EXPECT_FALSE(link->outbox_pacing()) << "no backlog, no wait for the next event";
    EXPECT_TRUE(gather(*service, topics.evt, 300ms).empty()) << "each once";

    // Online, an event goes out at once, still through the outbox.
    link->publish_evt_type("measure", "сразу");
    auto live = await_message(*service, topics.evt);
    ASSERT_TRUE(live);
    EXPECT_EQ(live->payload, R"({"type": "measure", "detail": "сразу"})");
}

// The broker drops the connection while an entry is in flight (its PUBACK
// never came): the library sends it again on its reconnect, under the same
// id, and the link does not send it a second time from the outbox. Each
// connection delivers it once.
TEST_F(OutboxTest, AnEntryInFlightAcrossAReconnectGoesOutOncePerConnection) {
    const tavrelo::testing::ScratchDir scratch("tavrelo-link-outbox");
    link->enable_outbox(scratch.path() / "outbox");
    TcpRelay relay(shared_broker().port());
    auto service = service_for(shared_broker().port());
    ASSERT_TRUE(connect_link_to("127.0.0.1", QString::number(relay.port()),
                                QString::fromStdString(pki().ca_crt)));
    ASSERT_TRUE(await_status("брокер: подписан " + QString::fromStdString(device), 10s));

    relay.hold_replies(true);
    link->publish_evt_type("measure", "в полёте");
    const auto first = await_message(*service, topics.evt, 10s);
    ASSERT_TRUE(first) << "the broker has it";
    pump_for(300ms);
    ASSERT_EQ(link->outbox_size(), 1u) << "no acknowledgement came through";

    relay.drop_connections();
    relay.hold_replies(false);
    ASSERT_TRUE(pump_until([&] { return link->outbox_size() == 0; }, 20s))
        << "acknowledged after the reconnect";
    EXPECT_GE(relay.connections(), 2);
    const std::vector<Message> again = gather(*service, topics.evt, 1500ms);
    EXPECT_EQ(again.size(), 1u) << "sent again by the library only, once per connection";
    for (const Message& m : again)
        EXPECT_EQ(m.payload, first->payload);
}

// While the link is down, no status is queued anywhere: the service sees
// the fresh online status of the reconnection, never a stale one.
TEST_F(OutboxTest, NoStatusIsQueuedWhileTheLinkIsDown) {
    TcpRelay relay(shared_broker().port());
    int snapshots = 0;
    link->snapshot_provider = [&] {
        Record snap = Record::object();
        snap["n"] = ++snapshots;
        return snap;
    };
    ASSERT_TRUE(connect_link_to("127.0.0.1", QString::number(relay.port()),
                                QString::fromStdString(pki().ca_crt)));
    ASSERT_TRUE(await_status("брокер: подписан " + QString::fromStdString(device), 10s));
    auto service = service_for(shared_broker().port());
    ASSERT_TRUE(await_message(*service, topics.status, 5s)) << "the retained online status";

    relay.refuse(true);
    relay.drop_connections();
    ASSERT_TRUE(await_status("соединение потеряно, восстановление…", 10s));
    const int before = snapshots;
    for (int i = 0; i < 3; ++i) {
        link->publish_snapshot_now();
        pump_for(1100ms);
    }
    EXPECT_EQ(snapshots, before) << "no status was made while the link was down";
    relay.refuse(false);
    // The broker's last will says the site went away; then the site is back.
    std::optional<Record> back;
    ASSERT_TRUE(pump_until(
        [&] {
            if (auto m = service->next(topics.status, 1ms)) {
                const Record status = Record::parse(m->payload);
                if (record_flag(status, "online"))
                    back = status;
            }
            return back.has_value();
        },
        20s));
    EXPECT_EQ((*back)["n"], snapshots) << "the status of the reconnection is the newest";
    EXPECT_TRUE(gather(*service, topics.status, 500ms).empty()) << "and nothing stale after it";
}

// A disk that refuses the outbox's files: the events stay in memory and go
// out as usual, the link says once that writes fail and once that they work
// again, and the files are written then.
TEST_F(OutboxTest, AFailedWriteIsSaidOnceRetriedAndTheEventStillGoesOut) {
    const tavrelo::testing::ScratchDir scratch("tavrelo-link-outbox");
    const auto dir = scratch.path() / "outbox";
    std::vector<QString> said;
    QObject::connect(link.get(), &MqttLink::outboxStoreFailing,
                     [&](const QString& error) { said.push_back("failing: " + error); });
    QObject::connect(link.get(), &MqttLink::outboxStoreRecovered,
                     [&] { said.push_back("recovered"); });
    link->enable_outbox(dir);
    {
        const tavrelo::testing::FileSizeLimit full(1);  // every new file fails to grow
        link->publish_evt_type("measure", "первый");
        link->publish_evt_type("measure", "второй");
        ASSERT_TRUE(pump_until([&] { return !said.empty(); }, 10s));
        disk_writer().flush(10s);
        pump_for(100ms);
    }
    ASSERT_EQ(said.size(), 1u);
    EXPECT_TRUE(said[0].startsWith("failing: ")) << said[0].toStdString();
    EXPECT_EQ(link->outbox_unstored(), 2u);
    EXPECT_EQ(files_in(dir), 0u);

    // The disk has room again: the next try writes both, and says so once.
    ASSERT_TRUE(pump_until([&] { return said.size() == 2; }, 10s));
    EXPECT_EQ(said[1], "recovered");
    EXPECT_EQ(link->outbox_unstored(), 0u);
    EXPECT_EQ(files_in(dir), 2u);

    auto service = service_for(shared_broker().port());
    ASSERT_TRUE(connect_link());
    const auto first = await_message(*service, topics.evt, 10s);
    const auto second = await_message(*service, topics.evt, 10s);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->payload, R"({"type": "measure", "detail": "первый"})");
    EXPECT_EQ(second->payload, R"({"type": "measure", "detail": "второй"})");
}

}  // namespace
}  // namespace tavrelo::mqtt_testing
