// The outbox on its own: files that sort in sending order, the bounds that
// drop the oldest (diagnostics first), writes that fail and are made again,
// and what an earlier run left.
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
    return [](std::string, std::function<std::string()> write, Outbox::Done done) {
        const std::string error = write();
        if (done)
            done(error);
    };
}

std::vector<std::string> files(const std::filesystem::path& dir) {
    return testing::names_in(dir);
}

std::string spectrum(int n) {
    return R"({"type": "spectrum", "n": )" + std::to_string(n) + "}";
}
std::string outcome(int n) {
    return R"({"type": "measure", "n": )" + std::to_string(n) + "}";
}
std::string conflict(int n) {
    return R"({"type": "artnet_conflict", "n": )" + std::to_string(n) + "}";
}

std::vector<std::string> payloads(Outbox& outbox) {
    std::vector<std::string> all;
    while (!outbox.empty()) {
        all.push_back(outbox.front()->payload);
        outbox.pop_front();
    }
    return all;
}

TEST(Outbox, KeepsEventsInOrderAcrossARestart) {
    const testing::ScratchDir scratch("tavrelo-outbox");
    const auto dir = scratch.path() / "outbox";
    {
        Outbox outbox(dir, {}, immediate());
        EXPECT_EQ(outbox.add(spectrum(1)).events, 0u);
        EXPECT_EQ(outbox.add(outcome(2)).events, 0u);
        EXPECT_EQ(outbox.add(spectrum(3)).events, 0u);
        outbox.pop_front();  // the broker acknowledged the first
    }
    EXPECT_EQ(files(dir), (std::vector<std::string>{"evt-00000000000000000002.json",
                                                     "evt-00000000000000000003.json"}));
    // A file another program left half-written, and one of another name.
    testing::spit(dir / "evt-00000000000000000009.json", "");
    testing::spit(dir / "notes.txt", "keep");

    Outbox again(dir, {}, immediate());
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again.front()->payload, outcome(2));
    EXPECT_EQ(again.front()->kind, EventKind::Outcome);
    again.pop_front();
    EXPECT_EQ(again.front()->payload, spectrum(3));
    EXPECT_EQ(again.front()->kind, EventKind::Measurement);
    again.add(outcome(4));
    again.pop_front();
    EXPECT_EQ(again.front()->payload, outcome(4));
    EXPECT_EQ(again.front()->sequence, 10u) << "after every name already used";
}

// What a crash or another program left: temporary files of interrupted
// writes go, an entry that is not JSON is set aside and never sent.
TEST(Outbox, LeftoversOfACrashAreCleanedAndDamagedEntriesSetAside) {
    const testing::ScratchDir scratch("tavrelo-outbox");
    const auto dir = scratch.path() / "outbox";
    std::filesystem::create_directories(dir);
    testing::spit(dir / "evt-00000000000000000001.json", spectrum(1));
    testing::spit(dir / "evt-00000000000000000002.json", R"({"type": "spectrum", "nm": [380,)");
    testing::spit(dir / "evt-00000000000000000003.json.tmp-8812345", "half");
    testing::spit(dir / "evt-00000000000000000004.json", R"({"type": "measure", "v": NaN})");
    testing::spit(dir / "agent.json.tmp-1", "not the outbox's");

    Outbox outbox(dir, {}, immediate());
    EXPECT_EQ(outbox.findings().temporaries_removed, 1u);
    EXPECT_EQ(outbox.findings().damaged,
              std::vector<std::string>{"evt-00000000000000000002.json"});
    EXPECT_EQ(files(dir), (std::vector<std::string>{"agent.json.tmp-1", "damaged",
                                                     "evt-00000000000000000001.json",
                                                     "evt-00000000000000000004.json"}));
    EXPECT_EQ(files(dir / "damaged"), std::vector<std::string>{"evt-00000000000000000002.json"});
    EXPECT_EQ(payloads(outbox),
              (std::vector<std::string>{spectrum(1), R"({"type": "measure", "v": NaN})"}))
        << "our own JSON writer's NaN is no damage";
}

TEST(Outbox, TheOldestGoWhenItIsFullByCountOrBySize) {
    const testing::ScratchDir scratch("tavrelo-outbox");
    Outbox by_count(scratch.path() / "a", {3, 1u << 20, 50}, immediate());
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(by_count.add(outcome(i)).events, 0u);
    EXPECT_EQ(by_count.add(outcome(4)).events, 1u);
    EXPECT_EQ(by_count.size(), 3u);
    EXPECT_EQ(by_count.front()->payload, outcome(2));
    EXPECT_EQ(files(scratch.path() / "a").size(), 3u);

    Outbox by_size(scratch.path() / "b", {100, 25, 50}, immediate());
    by_size.add(std::string(10, 'a'));
    by_size.add(std::string(10, 'b'));
    EXPECT_EQ(by_size.add(std::string(20, 'c')).events, 2u);
    EXPECT_EQ(by_size.front()->payload, std::string(20, 'c'));
    // One event larger than the whole bound still waits, alone.
    EXPECT_EQ(by_size.add(std::string(40, 'd')).events, 1u);
    EXPECT_EQ(by_size.size(), 1u);
}

// A flood of conflict events never pushes out a spectrum measured during an
// outage: diagnostics have a bound of their own, and go first when the
// whole outbox is full.
TEST(Outbox, DiagnosticsNeverEvictAMeasurement) {
    const testing::ScratchDir scratch("tavrelo-outbox");
    Outbox outbox(scratch.path() / "outbox", {10, 1u << 20, 3}, immediate());
    outbox.add(spectrum(1));
    outbox.add(outcome(2));
    OutboxDropped dropped;
    for (int i = 0; i < 1200; ++i) {
        const OutboxDropped now = outbox.add(conflict(i));
        dropped.events += now.events;
        dropped.diagnostics += now.diagnostics;
    }
    EXPECT_EQ(dropped.events, 0u);
    EXPECT_EQ(dropped.diagnostics, 1197u);
    for (int i = 3; i < 10; ++i)
        EXPECT_EQ(outbox.add(spectrum(i)).events, 0u);
    EXPECT_EQ(outbox.size(), 10u) << "full: two of the diagnostics went";
    const OutboxDropped last_diagnostic = outbox.add(spectrum(10));
    EXPECT_EQ(last_diagnostic.events, 0u);
    EXPECT_EQ(last_diagnostic.diagnostics, 1u);
    EXPECT_EQ(outbox.add(spectrum(11)).events, 1u) << "then the oldest of the rest";
    const std::vector<std::string> left = payloads(outbox);
    ASSERT_EQ(left.size(), 10u);
    EXPECT_EQ(left.front(), outcome(2));
    EXPECT_EQ(left.back(), spectrum(11));
}

// A write the disk refuses: the event stays in memory, in order, and is
// written again until it is on the disk.
TEST(Outbox, AFailedWriteIsKeptAndWrittenAgain) {
    const testing::ScratchDir scratch("tavrelo-outbox");
    const auto dir = scratch.path() / "outbox";
    bool full = true;
    std::vector<std::pair<std::uint64_t, std::string>> results;
    Outbox outbox(
        dir, {},
        [&](std::string, std::function<std::string()> write, Outbox::Done done) {
            const std::string error = full ? std::string("No space left on device") : write();
            if (done)
                done(error);
        },
        [&](std::uint64_t sequence, const std::string& error) {
            results.emplace_back(sequence, error);
            outbox.written(sequence, error);
        });
    outbox.add(spectrum(1));
    outbox.add(spectrum(2));
    EXPECT_EQ(outbox.unstored(), 2u);
    EXPECT_TRUE(files(dir).empty());
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].second, "No space left on device");

    outbox.rewrite_unstored();
    EXPECT_EQ(outbox.unstored(), 2u) << "still full";
    full = false;
    outbox.pop_front();  // the first went out meanwhile: its file is not made again
    outbox.rewrite_unstored();
    EXPECT_EQ(outbox.unstored(), 0u);
    EXPECT_EQ(files(dir), std::vector<std::string>{"evt-00000000000000000002.json"});
    EXPECT_EQ(testing::slurp(dir / "evt-00000000000000000002.json"), spectrum(2));
}

}  // namespace
}  // namespace tavrelo::mqtt
