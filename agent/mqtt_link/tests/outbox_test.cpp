// The outbox on its own: files that sort in sending order, the bounds that
// drop the oldest, and what an earlier run left.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tavrelo/mqtt_link/outbox.hpp"
#include "tavrelo/testing/scratch_dir.hpp"

namespace tavrelo::mqtt {
namespace {

// Writes at once, as the disk writer would in its own time.
Outbox::Post immediate() {
    return [](std::string, std::function<std::string()> write) { write(); };
}

std::vector<std::string> files(const std::filesystem::path& dir) {
    return testing::names_in(dir);
}

TEST(Outbox, KeepsEventsInOrderAcrossARestart) {
    const testing::ScratchDir scratch("tavrelo-outbox");
    const auto dir = scratch.path() / "outbox";
    {
        Outbox outbox(dir, {}, immediate());
        EXPECT_EQ(outbox.add(R"({"type": "spectrum", "n": 1})"), 0u);
        EXPECT_EQ(outbox.add(R"({"type": "measure", "n": 2})"), 0u);
        EXPECT_EQ(outbox.add(R"({"type": "spectrum", "n": 3})"), 0u);
        outbox.pop_front();  // the broker acknowledged the first
    }
    EXPECT_EQ(files(dir), (std::vector<std::string>{"evt-00000000000000000002.json",
                                                     "evt-00000000000000000003.json"}));
    // A file another program left half-written, and one of another name.
    testing::spit(dir / "evt-00000000000000000009.json", "");
    testing::spit(dir / "notes.txt", "keep");

    Outbox again(dir, {}, immediate());
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again.front()->payload, R"({"type": "measure", "n": 2})");
    again.pop_front();
    EXPECT_EQ(again.front()->payload, R"({"type": "spectrum", "n": 3})");
    again.add("later");
    again.pop_front();
    EXPECT_EQ(again.front()->payload, "later");
    EXPECT_EQ(again.front()->sequence, 10u) << "after every name already used";
}

TEST(Outbox, TheOldestGoWhenItIsFullByCountOrBySize) {
    const testing::ScratchDir scratch("tavrelo-outbox");
    Outbox by_count(scratch.path() / "a", {3, 1u << 20}, immediate());
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(by_count.add("event " + std::to_string(i)), 0u);
    EXPECT_EQ(by_count.add("event 4"), 1u);
    EXPECT_EQ(by_count.size(), 3u);
    EXPECT_EQ(by_count.front()->payload, "event 2");
    EXPECT_EQ(files(scratch.path() / "a").size(), 3u);

    Outbox by_size(scratch.path() / "b", {100, 25}, immediate());
    by_size.add(std::string(10, 'a'));
    by_size.add(std::string(10, 'b'));
    EXPECT_EQ(by_size.add(std::string(20, 'c')), 2u);
    EXPECT_EQ(by_size.front()->payload, std::string(20, 'c'));
    // One event larger than the whole bound still waits, alone.
    EXPECT_EQ(by_size.add(std::string(40, 'd')), 1u);
    EXPECT_EQ(by_size.size(), 1u);
}

}  // namespace
}  // namespace tavrelo::mqtt
