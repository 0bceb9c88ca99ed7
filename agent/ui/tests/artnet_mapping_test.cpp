// The tester's mapping as values, without a window: which slot an entry
// drives, which entries are never sent and what the journal says of them,
// and the mapping a remote command brings.
#include <gtest/gtest.h>

#include "artnet_tester/mapping.hpp"

namespace tavrelo {
namespace {

using namespace artnet_mapping;
using artnet_out::CommandChannel;

// Addresses count from 1 and slots from 0, so address 1 gives slot 0 and 512 gives 511; 2.9 is cut
// to 2 and gives slot 1. Outside universe 0–32767 or address 1–512 the slot is the empty one,
// while the text still shows the universe with a note that it is not sent. A universe that is
// missing or not a number reads as -1, even the string "100".
TEST(ArtNetMapping, AnEntryDrivesTheSlotBeforeItsAddressOrNothing) {
    const struct {
        const char* entry;
        StreamSlot slot;
        const char* universe_text;
    } cases[] = {
        {R"({"universe": 100, "address": 1})", {100, 0}, "U100."},
        {R"({"universe": 0, "address": 512})", {0, 511}, "U0."},
        {R"({"universe": 32767, "address": 2.9})", {32767, 1}, "U32767."},  // truncated
        {R"({"universe": 100, "address": 0})", {}, "U100. не отправляется"},
        {R"({"universe": 100, "address": 513})", {}, "U100. не отправляется"},
        {R"({"universe": 32768, "address": 1})", {}, "U32768. не отправляется"},
        {R"({"universe": -1, "address": 1})", {}, "U-1. не отправляется"},
        {R"({"universe": "100", "address": 1})", {}, "U-1. не отправляется"},
        {R"({"address": 1})", {}, "U-1. не отправляется"},
        {R"("not an entry")", {}, "U-1. не отправляется"},
    };
    for (const auto& c : cases) {
        const config::Json entry = config::Json::parse(c.entry);
        EXPECT_EQ(slot_of(entry), c.slot) << c.entry;
        EXPECT_EQ(universe_text(entry), c.universe_text) << c.entry;
    }
}

// The number in a line is the entry's place in the mapping, counted from 1: the first entry is in
// range and gives no line, so the lines begin at channel 2. A missing name leaves the quotes
// empty, a missing address shows as "?", and values of the wrong type are printed as they stand.
TEST(ArtNetMapping, TheJournalNamesEachEntryThatIsNeverSentAsItWasWritten) {
    const config::Json mapping = config::Json::parse(R"([
        {"name": "Красный", "universe": 100, "address": 2},
        {"name": "Далеко", "universe": 100, "address": 600},
        {"universe": 40000, "address": "x"},
        {"name": 7, "universe": 1}])");
    EXPECT_EQ(unsendable_lines(mapping),
              (std::vector<std::string>{
                  "канал 2 «Далеко» (universe 100, адрес 600) вне диапазона (universe 0–32767, "
                  "адрес 1–512) — не отправляется",
                  "канал 3 «» (universe 40000, адрес x) вне диапазона (universe 0–32767, адрес "
                  "1–512) — не отправляется",
                  "канал 4 «7» (universe 1, адрес ?) вне диапазона (universe 0–32767, адрес "
                  "1–512) — не отправляется"}));
    EXPECT_TRUE(unsendable_lines(config::Json::object()).empty());
}

TEST(ArtNetMapping, ACommandsChannelsAreTheMappingOnlyPairByPairInOrder) {
    const config::Json mapping = config::Json::parse(R"([
        {"name": "a", "universe": 100, "address": 1}, {"name": "b", "universe": 100, "address": 2}])");
    const std::vector<CommandChannel> same{{"", 100, 1, 0.5}, {"x", 100, 2, 1.0}};
    const std::vector<CommandChannel> swapped{{"", 100, 2, 0.5}, {"", 100, 1, 1.0}};
    const std::vector<CommandChannel> shorter{{"", 100, 1, 0.5}};
    EXPECT_TRUE(same_channels(mapping, same)) << "names and levels do not matter";
    EXPECT_FALSE(same_channels(mapping, swapped));
    EXPECT_FALSE(same_channels(mapping, shorter));
    // A mapping that is not an array matches nothing, not even an empty list of channels.
    EXPECT_FALSE(same_channels(config::Json::object(), {}));

    // A channel without a name is named from its universe and address, hence "U7.10", and levels
    // are not kept. The compared text also fixes the key order: name, universe, address.
    const config::Json adopted = mapping_of({{"", 7, 10, 0.5}, {"Новый", 100, 2, 1.0}});
    EXPECT_EQ(adopted.dump(), R"([{"name":"U7.10","universe":7,"address":10},)"
                              R"({"name":"Новый","universe":100,"address":2}])");
    // The round trip: a command for the same pairs, at other levels and without names, matches the
    // mapping adopted from the earlier one.
    EXPECT_TRUE(same_channels(adopted, {{"", 7, 10, 0.0}, {"", 100, 2, 0.0}}));
}

TEST(ArtNetMapping, TheUniverseFieldMovesEveryEntryAndLeavesOthersAlone) {
    config::Json mapping = config::Json::parse(
        R"([{"universe": 1, "address": 1}, "odd", {"universe": 1, "address": 600}])");
    // The entry at address 600 gets the new universe although it cannot be sent; the string has no
    // universe to set and stays as it was.
    set_universe(mapping, 5);
    EXPECT_EQ(mapping.dump(),
              R"([{"universe":5,"address":1},"odd",{"universe":5,"address":600}])");
    // One slot per entry, empty where nothing is sent, so a slot's index is still its entry's
    // index.
    EXPECT_EQ(slots_of(mapping), (std::vector<StreamSlot>{{5, 0}, {}, {}}));
}

}  // namespace
}  // namespace tavrelo
