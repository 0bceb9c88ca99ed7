// Events made while the link is down wait in the outbox, survive the end of
// the link (as of the agent), and reach the service in order after the next
// connection, each once, with the time they were made.
#include <QRegularExpression>

#include "link_fixture.hpp"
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

}  // namespace
}  // namespace tavrelo::mqtt_testing
