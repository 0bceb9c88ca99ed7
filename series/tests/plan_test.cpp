// Plans as labs write them: what is taken, and what is refused whole with
// the field and the reason.
#include "series/plan.hpp"

#include <gtest/gtest.h>

namespace series {
namespace {

// Uses most of a sweep's fields at once without a clash of addresses: the 16-bit channel at 3 also
// takes 4, which leaves 1, 3, 4 and 10 in use. The port is left out so that its default can be
// checked.
const char kSweep[] = R"({"kind": "sweep", "name": "Диммер", "artnet": {"host": "127.0.0.1",
    "universe": 1}, "channels": [{"address": 1}, {"address": 3, "mode": "16bit"}],
    "hold": [{"address": 10, "level": 0.5}], "from": 0, "to": 1, "steps": 5, "settle_s": 2,
    "scans": 3, "subtract_ambient": true, "after": "dark"})";

TEST(Plan, ASweepIsReadWithItsLevelsSpelledOut) {
    const auto read = read_plan_text(kSweep);
    // The streamed `std::get` is evaluated when the assertion fails and not otherwise, so it does
    // not throw for a plan that was accepted.
    ASSERT_TRUE(std::holds_alternative<Plan>(read)) << std::get<PlanError>(read).text();
    const Plan& plan = std::get<Plan>(read);
    EXPECT_EQ(plan.kind, Kind::Sweep);
    // Both ends are included, so 5 steps make 4 intervals of (1 - 0) / 4 = 0.25. Quarters are
    // exact in a double, which is why plain equality is enough.
    EXPECT_EQ(plan.levels, (std::vector<double>{0.0, 0.25, 0.5, 0.75, 1.0}));
    EXPECT_EQ(plan.artnet.port, 6454) << "the default port";
    ASSERT_EQ(plan.channels.size(), 2u);
    EXPECT_EQ(plan.channels[1].mode, ChannelMode::Bit16);
    EXPECT_EQ(plan.after, After::Dark);
    // Written and read again, it is the same plan.
    const auto again = read_plan(plan_json(plan));
    ASSERT_TRUE(std::holds_alternative<Plan>(again));
    // The two plans are compared through their JSON, so the levels spelled out from `from`, `to`
    // and `steps` must survive being read back as a list.
    EXPECT_EQ(plan_json(std::get<Plan>(again)), plan_json(plan));
}

TEST(Plan, TheLm79PresetGivesFifteenMinutesThreeReadingsHalfAPercent) {
    // The preset takes the place of `interval_s`, `window` and `tolerance_pct`, which the text
    // does not give. Fifteen minutes come out as 900 s, since the plan keeps the interval in
    // seconds. `max_minutes` stands beside the preset and keeps its own value.
    const auto read = read_plan_text(
        R"({"kind": "stability", "preset": "LM-79", "level": 1, "channels": [{"address": 2}],
            "artnet": {"host": "10.0.0.5", "universe": 0}, "max_minutes": 240})");
    ASSERT_TRUE(std::holds_alternative<Plan>(read)) << std::get<PlanError>(read).text();
    const Plan& plan = std::get<Plan>(read);
    EXPECT_EQ(plan.interval_s, 900.0);
    EXPECT_EQ(plan.window, 3);
    EXPECT_EQ(plan.tolerance_pct, 0.5);
    EXPECT_EQ(plan.max_minutes, 240.0);
}

TEST(Plan, TheWindowMayLeaveTheNodeToTheArtNetScreen) {
    const char plan[] = R"({"kind": "sweep", "channels": [{"address": 1}], "levels": [1]})";
    // The same text is read twice and the second argument alone decides: with `Caller` a plan
    // without `artnet` is accepted, with `Plan` it is refused.
    EXPECT_TRUE(std::holds_alternative<Plan>(read_plan_text(plan, ArtNetFrom::Caller)));
    const auto refused = read_plan_text(plan, ArtNetFrom::Plan);
    ASSERT_TRUE(std::holds_alternative<PlanError>(refused));
    EXPECT_EQ(std::get<PlanError>(refused).text(),
              "план серии: artnet: нет поля (нужны host и universe)");
}

TEST(Plan, AFaultyPlanIsRefusedWholeNamingTheField) {
    // Each a valid sweep but for one thing.
    const std::string base = R"("artnet": {"host": "h", "universe": 1}, )";
    // Indices in the messages count from 0, so `levels[1]` is the second level. Two cases rest on
    // a 16-bit channel taking its address and the next: at 512 the second would be 513, past the
    // end of the universe, and at 4 it is 5, which the held channel also claims. A misspelt field
    // is refused by name instead of being ignored, and so is a field that belongs to the other
    // kind.
    const struct {
        std::string plan;
        // Null for text that is not JSON at all: there the field is checked and the wording of the
        // reason is left open.
        const char* text;
    } cases[] = {
        {R"({"kind": "sweeps", )" + base + R"("channels": [{"address": 1}], "levels": [1]})",
         "план серии: kind: должно быть «sweep» или «stability»"},
        {R"({"kind": "sweep", )" + base + R"("channels": [], "levels": [1]})",
         "план серии: channels: нужен непустой список"},
        {R"({"kind": "sweep", )" + base + R"("channels": [{"address": 513}], "levels": [1]})",
         "план серии: channels[0].address: вне 1..512"},
        {R"({"kind": "sweep", )" + base + R"("channels": [{"address": 1.5}], "levels": [1]})",
         "план серии: channels[0].address: не целое число"},
        {R"({"kind": "sweep", )" + base +
             R"("channels": [{"address": 512, "mode": "16bit"}], "levels": [1]})",
         "план серии: channels[0].address: 16-битный канал занимает два адреса, а 512 — "
         "последний"},
        {R"({"kind": "sweep", )" + base +
             R"("channels": [{"address": 4, "mode": "16bit"}], "hold": [{"address": 5,
             "level": 1}], "levels": [1]})",
         "план серии: hold[0].address: адрес 5 уже занят другим каналом"},
        {R"({"kind": "sweep", )" + base + R"("channels": [{"address": 1}], "levels": [0, 1.2]})",
         "план серии: levels[1]: вне 0..1"},
        {R"({"kind": "sweep", )" + base + R"("channels": [{"address": 1}]})",
         "план серии: levels: нет поля (или from, to и steps)"},
        {R"({"kind": "sweep", )" + base +
             R"("channels": [{"address": 1}], "from": 0, "to": 1, "steps": 1})",
         "план серии: steps: вне 2..1000"},
        {R"({"kind": "sweep", )" + base +
             R"("channels": [{"address": 1}], "levels": [0.2, 1], "subtract_ambient": true})",
         "план серии: subtract_ambient: первый уровень должен быть 0 — это замер фона"},
        {R"({"kind": "sweep", )" + base +
             R"("channels": [{"address": 1}], "levels": [1], "scans": 0})",
         "план серии: scans: вне 1..100"},
        {R"({"kind": "sweep", )" + base +
             R"("channels": [{"address": 1}], "levels": [1], "setle_s": 5})",
         "план серии: setle_s: неизвестное поле"},
        {R"({"kind": "sweep", )" + base +
             R"("channels": [{"address": 1}], "levels": [1], "interval_s": 5})",
         "план серии: interval_s: только для kind «stability»"},
        {R"({"kind": "stability", )" + base + R"("channels": [{"address": 1}]})",
         "план серии: level: нет поля"},
        {R"({"kind": "stability", )" + base +
             R"("channels": [{"address": 1}], "level": 1, "window": 1})",
         "план серии: window: вне 2..100"},
        {R"({"kind": "stability", )" + base +
             R"("channels": [{"address": 1}], "level": 1, "tolerance_pct": 0})",
         "план серии: tolerance_pct: должно быть больше 0 и не больше 100.0"},
        {R"({"kind": "sweep", "artnet": {"host": "h", "universe": 40000},
             "channels": [{"address": 1}], "levels": [1]})",
         "план серии: artnet.universe: вне 0..32767"},
        {"[1, 2]", "план серии: план: не объект JSON"},
        {"{not json", nullptr},
    };
    for (const auto& c : cases) {
        const auto read = read_plan_text(c.plan);
        // Ends the test at the first plan that is wrongly accepted, because taking a `PlanError`
        // out of it below would throw. The plan's text is printed, as the table's rows have no
        // names.
        ASSERT_TRUE(std::holds_alternative<PlanError>(read)) << c.plan;
        if (c.text != nullptr)
            EXPECT_EQ(std::get<PlanError>(read).text(), c.text) << c.plan;
        else
            EXPECT_EQ(std::get<PlanError>(read).field, "файл");
    }
}

}  // namespace
}  // namespace series
