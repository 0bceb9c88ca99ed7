/*
 * Runs JSON lighting commands through check_lighting_command and compares what comes back: no
 * command and an exact reason, or the channels and duration as read. Two small conversions of a
 * level, to a slider position and to a percentage, are pinned at their rounding and clamping
 * points. The last test hands superseded a list of waiting commands, oldest first, and expects one
 * flag per command saying whether a later one replaces it. The tests share no state, so their
 * order does not matter.
 */
#include "tavrelo/artnet_out/lighting_command.hpp"

#include <gtest/gtest.h>

namespace tavrelo::artnet_out {
namespace {

using json::Json;

// Reasons are compared whole, so rewording a message breaks this test. Channel numbers in them
// count from 1, and one bad entry refuses the whole command: a good first entry does not save a
// second one without an address, reported as channel 2.
TEST(LightingCommand, RefusesWhatCouldBreakTheStreamWithAReason) {
    Json many = Json::array();
    // One entry over the limit of 512. All of them name the same address, so the limit counts
    // entries, not distinct channels.
    for (int i = 0; i < 513; ++i)
        many.push_back({{"universe", 0}, {"address", 1}});
    const struct {
        const char* what;
        Json command;
        const char* reason;
    } cases[] = {
        {"channels a string", Json{{"channels", "x"}}, "channels не список"},
        {"513 channels", Json{{"channels", many}}, "больше 512 каналов"},
        {"address 70000", Json::parse(R"({"channels": [{"universe": 0, "address": 70000}]})"),
         "канал 1: address вне 1..512"},
        {"address 0", Json::parse(R"({"channels": [{"universe": 0, "address": 0}]})"),
         "канал 1: address вне 1..512"},
        {"universe -1", Json::parse(R"({"channels": [{"universe": -1, "address": 1}]})"),
         "канал 1: universe вне 0..32767"},
        {"universe 32768", Json::parse(R"({"channels": [{"universe": 32768, "address": 1}]})"),
         "канал 1: universe вне 0..32767"},
        {"no address",
         Json::parse(R"({"channels": [{"universe": 0, "address": 1}, {"universe": 0}]})"),
         "канал 2: нет universe или address"},
        {"address text", Json::parse(R"({"channels": [{"universe": 0, "address": "1"}]})"),
         "канал 1: address вне 1..512"},
        {"level text",
         Json::parse(R"({"channels": [{"universe": 0, "address": 1, "level": "full"}]})"),
         "канал 1: level не число"},
        {"entry not an object", Json::parse(R"({"channels": [5]})"), "канал 1: не объект"},
        {"fade too long", Json::parse(R"({"duration_s": 3601})"), "duration_s вне 0..3600"},
        {"fade negative", Json::parse(R"({"duration_s": -1})"), "duration_s вне 0..3600"},
        {"fade text", Json::parse(R"({"duration_s": "2"})"), "duration_s вне 0..3600"},
    };
    for (const auto& c : cases) {
        const LightingCheck check = check_lighting_command(c.command);
        EXPECT_FALSE(check.command.has_value()) << c.what;
        EXPECT_EQ(check.reason, c.reason) << c.what;
    }
}

TEST(LightingCommand, ReadsChannelsAsTheServiceSendsThem) {
    const LightingCheck check = check_lighting_command(Json::parse(R"({"type": "fade",
        "channels": [{"universe": 100.9, "address": 512, "level": 1.5, "name": "Синий"},
                     {"universe": 0, "address": 1.7}]})"));
    // Must stop the test on failure, because the next line dereferences the optional.
    ASSERT_TRUE(check.command.has_value()) << check.reason;
    const auto& ch = check.command->channels;
    ASSERT_EQ(ch.size(), 2u);
    // Fractions are cut off, not rounded: 100.9 gives 100, and the address 1.7 below gives 1.
    // Addresses stay counted from 1 here.
    EXPECT_EQ(ch[0].universe, 100);
    EXPECT_EQ(ch[0].address, 512);
    EXPECT_EQ(ch[0].level, 1.5) << "kept as given; the fader clamps";
    EXPECT_EQ(ch[0].name, "Синий");
    EXPECT_EQ(ch[1].address, 1);
    // A missing level is not refused but read as 0, so such an entry means a dark channel.
    EXPECT_EQ(ch[1].level, 0.0);
    EXPECT_EQ(ch[1].name, "");
    EXPECT_EQ(check.command->duration_s, 1.0) << "absent duration";
    // Zero is within the accepted 0..3600 but is read like an absent duration.
    EXPECT_EQ(check_lighting_command(Json::parse(R"({"duration_s": 0})")).command->duration_s, 1.0);
    EXPECT_EQ(check_lighting_command(Json::parse(R"({"duration_s": 2.5})")).command->duration_s, 2.5);
    EXPECT_TRUE(check_lighting_command(Json::object()).command->channels.empty());
}

TEST(LightingCommand, SliderAndPercentFollowTheLevel) {
    // 0.5 * 255 is 127.5.
    EXPECT_EQ(slider_position(0.5), 127) << "truncated, while the packet carries 128";
    EXPECT_EQ(slider_position(1.5), 255);
    EXPECT_EQ(slider_position(-1.0), 0);
    EXPECT_EQ(percent_of(0.125), 12) << "12.5 goes to the even neighbour";
    // 128 / 255 is about 50.2 percent.
    EXPECT_EQ(percent_of(128.0 / 255.0), 50);
    EXPECT_EQ(percent_of(1.5), 100);
}

}  // namespace
}  // namespace tavrelo::artnet_out

// Commands that waited together: which ones a newer one makes pointless.
TEST(LightingCommand, ANewerCommandForTheSameChannelsSupersedesAWaitingOne) {
    const char* const a = R"({"type": "set_levels", "channels": [
        {"universe": 1, "address": 1, "level": 0.1}, {"universe": 1, "address": 2}]})";
    // Type, duration and levels differ from the first command; the channels and their order are
    // the same, which is enough to supersede it.
    const char* const a_again = R"({"type": "fade", "duration_s": 2, "channels": [
        {"universe": 1, "address": 1, "level": 1}, {"universe": 1, "address": 2, "level": 1}]})";
    const char* const a_reordered = R"({"type": "set_levels", "channels": [
        {"universe": 1, "address": 2}, {"universe": 1, "address": 1}]})";
    const char* const other =
        R"({"type": "set_levels", "channels": [{"universe": 2, "address": 1}]})";
    // Address 0 fails the check, so a later command does not drop this one and its reason can
    // still be given.
    const char* const refused =
        R"({"type": "set_levels", "channels": [{"universe": 1, "address": 0}]})";
    const char* const blackout = R"({"type": "blackout"})";
    const char* const measure = R"({"type": "measure"})";
    const struct {
        const char* what;
        std::vector<const char*> waiting;
        std::vector<bool> dropped;
    } cases[] = {
        {"latest wins", {a, a, a_again}, {true, true, false}},
        {"other channels stay", {a, other, a}, {true, false, false}},
        {"the same channels in another order are other channels", {a, a_reordered}, {false, false}},
        {"a blackout passes between them and stays", {a, blackout, a}, {true, false, false}},
        {"a measurement sees what was set before it", {a, measure, a}, {false, false, false}},
        {"a refused command is still reported", {refused, refused, a}, {false, false, false}},
        {"one alone", {a}, {false}},
        {"nothing waiting", {}, {}},
    };
    for (const auto& c : cases) {
        std::vector<tavrelo::json::Json> waiting;
        for (const char* text : c.waiting)
            waiting.push_back(tavrelo::json::Json::parse(text));
        // Compares whole vectors, so a missing or extra flag fails too.
        EXPECT_EQ(tavrelo::artnet_out::superseded(waiting), c.dropped) << c.what;
    }
}
