// The listener's books on a clock of the test's own: how much of a flood
// they keep, and when they say so.
#include "tavrelo/artnet_out/listener_bounds.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tavrelo {
namespace {

using namespace std::chrono_literals;

const SteadyTime kStart{std::chrono::hours(1)};

artnet::PollReply reply_named(const std::string& name) {
    artnet::PollReply reply;
    reply.short_name = name;
    return reply;
}

std::string ip(int n) {
    return "10.0." + std::to_string(n / 256) + "." + std::to_string(n % 256);
}

TEST(NodeBook, IsBoundedAndOnlyALostNodeMakesRoom) {
    NodeBook book;
    for (int i = 0; i < static_cast<int>(NodeBook::kMaxNodes); ++i)
        ASSERT_TRUE(book.heard(ip(i), reply_named("n"), kStart + std::chrono::milliseconds(i)));
    EXPECT_FALSE(book.heard(ip(1000), reply_named("new"), kStart + 1s))
        << "a full list of live nodes keeps them";
    EXPECT_FALSE(book.heard(ip(5), reply_named("n"), kStart + 2s)) << "the same answer again";
    EXPECT_TRUE(book.heard(ip(5), reply_named("renamed"), kStart + 2s));

    // Eleven seconds on, all are lost; node 5 answered last, so node 0 is
    // the one that goes.
    EXPECT_TRUE(book.heard(ip(1000), reply_named("new"), kStart + 11s));
    EXPECT_EQ(book.size(), NodeBook::kMaxNodes);
    bool first_still_there = false;
    for (const DiscoveredNode& node : book.nodes())
        first_still_there = first_still_there || node.ip == ip(0);
    EXPECT_FALSE(first_still_there);

    EXPECT_FALSE(book.forget_old(kStart + 9min + 59s));
    EXPECT_TRUE(book.forget_old(kStart + 10min + 3s));
    ASSERT_EQ(book.size(), 1u) << "only the newest answered within ten minutes";
    EXPECT_EQ(book.nodes()[0].ip, ip(1000));
}

TEST(PollAnswers, OncePerSecondPerSourceAndTwentyASecondInAll) {
    // 194 polls from one address over 3 s, then 10 polls from each of 100
    // addresses within one second: what was measured against the agent.
    PollAnswers answers;
    int to_one = 0;
    for (int i = 0; i < 194; ++i)
        to_one += answers.answer(1, kStart + std::chrono::milliseconds(i * 3000 / 194)) ? 1 : 0;
    EXPECT_EQ(to_one, 3);

    const SteadyTime later = kStart + 10s;
    int to_many = 0;
    for (int round = 0; round < 10; ++round) {
        for (std::uint32_t source = 100; source < 200; ++source)
            to_many += answers.answer(source, later + std::chrono::milliseconds(round * 90)) ? 1 : 0;
    }
    EXPECT_EQ(to_many, static_cast<int>(PollAnswers::kMaxPerSecond));

    // Counted, and said at once, then not again for a minute.
    EXPECT_EQ(answers.report(later + 1s), std::optional<std::uint64_t>(191 + 980));
    answers.answer(7, later + 2s);
    answers.answer(7, later + 2s);
    EXPECT_EQ(answers.report(later + 30s), std::nullopt);
    EXPECT_EQ(answers.report(later + 61s), std::optional<std::uint64_t>(1));
    EXPECT_EQ(answers.report(later + 200s), std::nullopt) << "nothing left unanswered";
}

TEST(ForeignBook, ManySourcesAreOneReportASecondWithTheirCountAndFirstAddresses) {
    ForeignBook book;
    for (std::uint32_t source = 0; source < 1200; ++source)
        book.heard(5, source, ip(static_cast<int>(source)), kStart);
    auto due = book.due(kStart);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].universe, 5);
    EXPECT_EQ(due[0].source_count, ForeignBook::kCountedSources);
    ASSERT_EQ(due[0].sources.size(), ForeignBook::kShownSources);
    EXPECT_EQ(due[0].sources[0], ip(0));
    EXPECT_EQ(due[0].sources[7], ip(7));

    // A source that goes on sending keeps the conflict alive: reported
    // again a second later, never sooner.
    book.heard(5, 1, ip(1), kStart + 500ms);
    EXPECT_TRUE(book.due(kStart + 900ms).empty());
    due = book.due(kStart + 1s);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].source_count, ForeignBook::kCountedSources);
    EXPECT_TRUE(book.due(kStart + 2s).empty()) << "nothing came since";

    book.heard(6, 9, ip(9), kStart + 2s);
    EXPECT_EQ(book.due(kStart + 2s).size(), 1u);
    book.forget_quiet(kStart + 11s);
    EXPECT_EQ(book.universes(), 1u) << "universe 5 went quiet, universe 6 not yet";
    book.heard(5, 3, ip(3), kStart + 11s);
    due = book.due(kStart + 11s);
    ASSERT_EQ(due.size(), 1u) << "a new conflict after a quiet one is news again";
    EXPECT_EQ(due[0].source_count, 1u);
}

}  // namespace
}  // namespace tavrelo
