// The status topic: offline on disconnect, reconnecting in place, the
// throttled immediate status, the heartbeat, and the events.
#include <QRegularExpression>

#include "link_fixture.hpp"

namespace tavrelo::mqtt_testing {
namespace {

// The whole payload as text: comparing with it pins the order of the members and the spacing, not
// just the values.
std::string offline(const std::string& device) {
    return R"({"online": false, "device": ")" + device +
           R"(", "app": "agent", "version": "0.4.0"})";
}

// The online status when the snapshot adds nothing: no provider is set, or it throws or returns an
// empty object.
std::string online_bare(const std::string& device) {
    return R"({"online": true, "device": ")" + device + R"(", "app": "agent", "version": "0.4.0"})";
}

using StatusTest = LinkTest;

TEST_F(StatusTest, DisconnectLeavesRetainedOfflineStatusAndReportsOtklyuchen) {
    auto service = service_for(shared_broker().port());
    ASSERT_TRUE(connect_link());
    ASSERT_TRUE(await_message(*service, topics.status));  // online

    link->disconnect_broker();
    // Checked without pumping in between: the client must be gone and the status reported by the
    // time disconnect_broker returns.
    EXPECT_FALSE(link->has_client());
    EXPECT_EQ(last_detail(), "отключён");
    auto gone = await_message(*service, topics.status);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->payload, offline(device));

    // A client that subscribes only now can get the status from the broker's retained copy alone,
    // and the broker sets the retain flag on such a delivery.
    auto late = service_for(shared_broker().port());
    auto retained = await_message(*late, topics.status);
    ASSERT_TRUE(retained);
    EXPECT_TRUE(retained->retain);
    EXPECT_EQ(retained->payload, offline(device));
    // Nothing of the old connection arrives after "отключён".
    pump_for(200ms);
    EXPECT_EQ(last_detail(), "отключён");
}

TEST_F(StatusTest, DisconnectWithoutClientStillReportsOtklyuchen) {
    link->disconnect_broker();
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(dump_one_line(statuses[0]), R"({"connected": false, "detail": "отключён"})");
}

TEST_F(StatusTest, ConnectWhileConnectedClosesTheOldConnectionFirst) {
    auto service = service_for(shared_broker().port());
    ASSERT_TRUE(connect_link());
    ASSERT_TRUE(await_status(QString::fromStdString("брокер: подписан " + device)));
    ASSERT_TRUE(await_message(*service, topics.status));

    ASSERT_TRUE(connect_link());
    // The cursor is already past the first subscription, so this wait and the next need records
    // made by the second connect, in this order.
    ASSERT_TRUE(await_status("отключён"));
    ASSERT_TRUE(await_status(QString::fromStdString("брокер: подписан " + device)));
    // The offline status must precede the new online one. In the opposite order the topic would
    // keep saying offline while the link is up.
    auto first = await_message(*service, topics.status);
    auto second = await_message(*service, topics.status);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->payload, offline(device));
    EXPECT_EQ(second->payload, online_bare(device));
}

TEST_F(StatusTest, ImmediateStatusAtMostOncePerSecond) {
    double now = 100.0;
    // The throttle reads this variable, so the test sets the time itself and does not have to
    // sleep.
    link->set_clock([&] { return now; });
    // The snapshot tells which call produced a status message.
    link->snapshot_provider = [&] { return Record{{"t", now}}; };
    auto service = service_for(shared_broker().port());

    link->publish_snapshot_now();  // no client: nothing, and no time recorded
    ASSERT_TRUE(connect_link());
    auto after_connect = await_message(*service, topics.status);
    ASSERT_TRUE(after_connect);

    // Only 0.2 s after the status sent on connecting, yet expected to go out: that status does not
    // start the one-second limit.
    now = 100.2;
    link->publish_snapshot_now();
    now = 100.7;  // 0.5 s later: dropped
    link->publish_snapshot_now();
    // 101.2 - 100.2 is exactly 1, which is enough. The call dropped at 100.7 must not have
    // restarted the second, or this one would be dropped too.
    now = 101.2;  // a full second after the last publication
    link->publish_snapshot_now();
    // 0.7 s after the publication at 101.2, so this one is dropped.
    now = 101.9;
    link->publish_snapshot_now();

    // The two that must come, waited for one by one however loaded the
    // machine is; then a moment for a third that must not.
    std::vector<double> published;
    while (published.size() < 2) {
        auto m = await_message(*service, topics.status);
        // Leaves the loop when a message is missing, so the comparison below fails instead of the
        // test waiting forever.
        if (!m)
            break;
        published.push_back(Record::parse(m->payload)["t"].get<double>());
    }
    for (const auto& m : gather(*service, topics.status, 300ms))
        published.push_back(Record::parse(m.payload)["t"].get<double>());
    EXPECT_EQ(published, (std::vector<double>{100.2, 101.2}));
}

TEST_F(StatusTest, FailingOrEmptySnapshotStillGivesTheFourMembers) {
    auto service = service_for(shared_broker().port());
    int calls = 0;
    link->snapshot_provider = [&]() -> Record {
        // The first call comes from connecting and throws, the second from publish_snapshot_now
        // and returns an empty object. The exception must stay inside the link and cost only the
        // snapshot's members.
        if (++calls == 1)
            throw std::runtime_error("screen gone");
        return Record::object();
    };
    ASSERT_TRUE(connect_link());
    auto failed = await_message(*service, topics.status);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->payload, online_bare(device));
    link->publish_snapshot_now();
    auto empty = await_message(*service, topics.status);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->payload, online_bare(device));
}

TEST_F(StatusTest, HeartbeatRepeatsWhileConnectedAndStopsOnDisconnect) {
    link->set_heartbeat_interval(150ms);
    auto service = service_for(shared_broker().port());
    ASSERT_TRUE(connect_link());
    ASSERT_TRUE(await_message(*service, topics.status));

    for (int beat = 0; beat < 3; ++beat) {
        // The 2 s limit is far above the 150 ms interval: this checks that beats repeat, not how
        // regular they are.
        auto m = await_message(*service, topics.status, 2s);
        ASSERT_TRUE(m) << "beat " << beat;
        EXPECT_EQ(m->payload, online_bare(device));
    }

    link->disconnect_broker();
    // A beat already on its way comes first; then one goodbye and nothing
    // after it (a second offline status would be the last will: the broker
    // missed our DISCONNECT).
    std::optional<Message> m;
    // Stops at the offline status or when nothing comes in time; whatever is read before that has
    // to be an ordinary beat.
    while ((m = await_message(*service, topics.status)) && m->payload != offline(device))
        EXPECT_EQ(m->payload, online_bare(device));
    ASSERT_TRUE(m) << "no offline status";
    const auto after = gather(*service, topics.status, 500ms);
    // The streamed text is evaluated only when the check fails, so `after[0]` is not read from an
    // empty vector.
    EXPECT_TRUE(after.empty()) << after.size() << " more, first: " << after[0].payload;
}

TEST_F(StatusTest, RealHeartbeatComesTenSecondsAfterConnecting) {
    auto service = service_for(shared_broker().port());
    ASSERT_TRUE(connect_link());
    ASSERT_TRUE(await_message(*service, topics.status));
    // Timed from the arrival of the first status, not from its sending, so a delayed delivery
    // makes the measured gap shorter than the interval; the lower bound leaves 0.5 s for that.
    const auto up = std::chrono::steady_clock::now();
    // Waits longer than the 11.5 s upper bound, so a beat at 11.8 s fails on its timing and not as
    // a missing message.
    auto beat = await_message(*service, topics.status, 12s);
    ASSERT_TRUE(beat);
    const auto after = std::chrono::steady_clock::now() - up;
    EXPECT_GT(after, 9500ms);
    EXPECT_LT(after, 11500ms);
    EXPECT_EQ(beat->payload, online_bare(device));
}

TEST_F(StatusTest, EventsGoToEvtUnretained) {
    auto service = service_for(shared_broker().port());
    link->publish_evt_type("measure", "без клиента");  // no client: dropped, never sent later
    ASSERT_TRUE(connect_link());
    ASSERT_TRUE(await_status(QString::fromStdString("брокер: подписан " + device)));

    Record metrics = Record::object();
    metrics["peak_nm"] = 451.0;
    metrics["cct"] = 6504.1;
    metrics["ra"] = 92.3;
    link->publish_spectrum({380.0, 381.0, 382.0}, {0.0, 0.5, 1.0}, metrics);
    link->publish_evt_type("measure", "спектрометр не подключён");

    auto spectrum = await_message(*service, topics.evt);
    ASSERT_TRUE(spectrum);
    EXPECT_FALSE(spectrum->retain);
    // A pattern because `measured_at` changes with each run. The rest is matched literally from
    // start to end: whole numbers keep their ".0" and the metrics keep the order in which they
    // were added.
    const QRegularExpression form(
        R"(^\{"type": "spectrum", "nm": \[380\.0, 381\.0, 382\.0\], "vals": \[0\.0, 0\.5, 1\.0\], )"
        R"("metrics": \{"peak_nm": 451\.0, "cct": 6504\.1, "ra": 92\.3\}, )"
        R"("measured_at": "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d"\}$)");
    EXPECT_TRUE(form.match(QString::fromStdString(spectrum->payload)).hasMatch())
        << spectrum->payload;

    auto typed = await_message(*service, topics.evt);
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->payload, R"({"type": "measure", "detail": "спектрометр не подключён"})");
    // Neither a repeat of the two events nor the one made before connecting may turn up late.
    EXPECT_TRUE(gather(*service, topics.evt, 200ms).empty());
}

}  // namespace
}  // namespace tavrelo::mqtt_testing
