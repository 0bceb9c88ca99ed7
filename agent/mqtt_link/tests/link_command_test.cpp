// Commands over a real broker: one acknowledgement per message, in order;
// accepted ones reach `command` on the UI thread; nothing stalls the link.
#include "link_fixture.hpp"

namespace tavrelo::mqtt_testing {
namespace {

// Compared with the raw payload received from the broker, so the spacing matters too.
constexpr const char* kBadJson = R"({"cmd": "?", "ok": false, "error": "bad json"})";

struct WireCase {
    const char* what;
    std::string payload;
    std::string ack;
    bool delivered;
};

using CommandTest = LinkTest;

TEST_F(CommandTest, EveryPayloadIsAcknowledgedAndLaterCommandsStillWork) {
    // 1 << 20 is 1,048,576 bytes of padding in an otherwise valid command, which must arrive
    // whole.
    const std::string huge = R"({"type": "blackout", "pad": ")" + std::string(1 << 20, 'x') + "\"}";
    // The brackets balance, so this is refused for its depth and for not being an object, not for
    // being cut short.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const WireCase cases[] = {
        {"measure", R"({"type": "measure"})", R"({"cmd": "measure", "ok": true})", true},
        {"not json", "hello", kBadJson, false},
        {"empty", "", kBadJson, false},
        {"unknown type", R"({"type": "reboot"})",
         R"({"cmd": "reboot", "ok": false, "error": "unknown type"})", false},
        {"type 5", R"({"type": 5})", R"({"cmd": 5, "ok": false, "error": "unknown type"})", false},
        {"no type", R"({"level": 1})", R"({"cmd": null, "ok": false, "error": "unknown type"})",
         false},
        {"invalid UTF-8", "{\"type\": \"set_levels\", \"channels\": [{\"name\": \"\xd0\"}]}",
         R"({"cmd": "set_levels", "ok": true})", true},
        {"binary", std::string("\x00\x01\xfe\xff", 4), kBadJson, false},
        {"JSON array", R"([{"type": "measure"}])", kBadJson, false},
        {"deeply nested", deep, kBadJson, false},
        {"huge", huge, R"({"cmd": "blackout", "ok": true})", true},
        {"fade after all that", R"({"type": "fade", "duration_s": 0})",
         R"({"cmd": "fade", "ok": true})", true},
    };
    auto service = service_for(shared_broker().port());
    ASSERT_TRUE(connect_link());
    // Commands are published without the retain flag, so one sent before the link has subscribed
    // would be lost. Waiting for this status rules that out.
    ASSERT_TRUE(await_status(QString::fromStdString("брокер: подписан " + device)));
    await_subscribed(*service);

    // Everything is sent before any acknowledgement is read, so bad, deep and huge payloads queue
    // up ahead of good ones. The next loop then expects the n-th acknowledgement to match the n-th
    // payload.
    for (const auto& c : cases)
        service->publish(topics.cmd, c.payload);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto ack = await_message(*service, topics.evt);
        ASSERT_TRUE(ack);
        EXPECT_EQ(ack->payload, c.ack);
    }
    // Four payloads are accepted: measure, set_levels, the huge blackout and fade. They arrive
    // through the event loop, so the test has to pump it.
    ASSERT_TRUE(pump_until([&] { return commands.size() == 4; }, 5s)) << commands.size();
    // A further 100 ms gives a wrongly delivered fifth command time to show up before the size is
    // checked again.
    pump_for(100ms);
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands[0], Record::parse(R"({"type": "measure"})"));
    // This is set_levels, whose lone \xd0 byte has become U+FFFD.
    EXPECT_EQ(commands[1]["channels"][0]["name"], "\xEF\xBF\xBD");
    EXPECT_EQ(commands[2]["pad"].get_ref<const std::string&>().size(), std::size_t{1} << 20);
    EXPECT_EQ(dump_one_line(commands[3]), R"({"type": "fade", "duration_s": 0})");
    for (bool on_ui : command_on_ui_thread)
        EXPECT_TRUE(on_ui);
}

TEST_F(CommandTest, OtherDevicesCommandsAreNotOurs) {
    auto service = service_for(shared_broker().port());
    ASSERT_TRUE(connect_link());
    ASSERT_TRUE(await_status(QString::fromStdString("брокер: подписан " + device)));
    await_subscribed(*service);
    // The foreign id begins with our own, so matching by prefix would be caught. It is also sent
    // first: had the link taken it, the first acknowledgement on our evt topic would be for
    // measure, not blackout.
    service->publish(mqtt::topics_for(device + "-other").cmd, R"({"type": "measure"})");
    service->publish(topics.cmd, R"({"type": "blackout"})");
    auto ack = await_message(*service, topics.evt);
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->payload, R"({"cmd": "blackout", "ok": true})");
    ASSERT_TRUE(pump_until([&] { return !commands.empty(); }, 2s));
    // Leaves time for a stray second command before exactly one is required.
    pump_for(100ms);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0]["type"], "blackout");
}

}  // namespace
}  // namespace tavrelo::mqtt_testing
