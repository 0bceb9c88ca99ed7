/*
 * Checks the configuration tree without a store or files on disk: the text of the defaults,
 * merging, reading damaged text, salvaging the pairing code, typed reads and repair of sections.
 * Most tests run a table of cases and print the case's name or text on failure. Where key order
 * matters the serialized text is compared as well as the tree, because that order is what an
 * operator sees in the file.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "tavrelo/config/config.hpp"

namespace tavrelo::config {
namespace {

// The strict parser, unlike the lenient one under test in parse_config_text: a mistyped case
// throws instead of passing as an empty object.
Json parse(const char* text) {
    return Json::parse(text);
}

TEST(Defaults, FileTextOfTheDefaultsIsExact) {
    // The whole file as an operator would see it after a first save.
    const char* expected = R"({
  "service": {
    "address": "https://lab.tavrelo.ru",
    "login": "",
    "mqtt_port": 8883,
    "mqtt_user": "agent-1"
  },
  "spectrometer": {
    "name": ""
  },
  "chart": {
    "range": "auto"
  },
  "artnet": {
    "host": "255.255.255.255",
    "port": 6454,
    "universe": 100,
    "stream_hz": 40,
    "channels": [
      {
        "name": "Синий 450",
        "universe": 100,
        "address": 1
      },
      {
        "name": "Зелёный 525",
        "universe": 100,
        "address": 2
      },
      {
        "name": "Красный 630",
        "universe": 100,
        "address": 3
      },
      {
        "name": "Тёплый белый 2700",
        "universe": 100,
        "address": 4
      }
    ]
  },
  "app": {
    "minimize_to_tray": true,
    "follow_system_theme": true,
    "dark_theme": false,
    "autoconnect_service": false,
    "log_level": "info"
  }
})";
    // The defaults do hold an mqtt_pass, yet the expected text has none, since config_file_text
    // drops it. The text also ends at the brace, without a line break.
    EXPECT_EQ(config_file_text(DEFAULTS()), expected);
}

// Both the key and the value must be gone, so the file does not even hint that a password is set.
TEST(FileText, NeverHoldsTheBrokerPassword) {
    Json cfg = DEFAULTS();
    cfg["service"]["mqtt_pass"] = "s3cret";
    const std::string text = config_file_text(cfg);
    EXPECT_EQ(text.find("mqtt_pass"), std::string::npos);
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    EXPECT_EQ(cfg["service"]["mqtt_pass"], "s3cret") << "the tree itself keeps it";
}

// Each case is one rule of the merge. The order of added keys shows in "added keys go last":
// pairing comes first in the override, but a keeps its place from the base and pairing lands after
// b.
TEST(DeepMerge, FollowsTheMergeRules) {
    const struct {
        const char* name;
        const char* base;
        const char* override;
        const char* expected;
    } cases[] = {
        {"nested sections merge", R"({"a": {"x": 1, "y": 2}, "b": 3})", R"({"a": {"y": 20}})",
         R"({"a": {"x": 1, "y": 20}, "b": 3})"},
        {"arrays replace whole", R"({"a": {"list": [1, 2, 3, 4]}})", R"({"a": {"list": []}})",
         R"({"a": {"list": []}})"},
        {"null replaces a value", R"({"a": {"x": 1}})", R"({"a": {"x": null}})",
         R"({"a": {"x": null}})"},
        {"added keys go last", R"({"s": {"a": 1, "b": 2}})", R"({"s": {"pairing": "K7", "a": 5}})",
         R"({"s": {"a": 5, "b": 2, "pairing": "K7"}})"},
        {"new sections go last", R"({"a": 1})", R"({"z": {"k": true}, "a": 2})",
         R"({"a": 2, "z": {"k": true}})"},
        {"object replaces a scalar", R"({"a": 1})", R"({"a": {"x": 1}})", R"({"a": {"x": 1}})"},
        {"scalar replaces an object", R"({"a": {"x": 1}})", R"({"a": "text"})", R"({"a": "text"})"},
        {"null override keeps base", R"({"a": 1})", "null", R"({"a": 1})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(deep_merge(parse(c.base), parse(c.override)), parse(c.expected)) << c.name;
        // Key order is part of the contract: compare the text too.
        EXPECT_EQ(json::dump_one_line(deep_merge(parse(c.base), parse(c.override))),
                  json::dump_one_line(parse(c.expected)))
            << c.name;
    }
}

// DEFAULTS() is one object shared by the whole process. If the merge result shared any node with
// it, the write to merged would change the defaults for later callers.
TEST(DeepMerge, LeavesTheDefaultsUntouched) {
    const std::string before = json::dump_one_line(DEFAULTS());
    Json merged = deep_merge(DEFAULTS(), parse(R"({"artnet": {"channels": [], "port": 1}})"));
    merged["app"]["minimize_to_tray"] = false;
    EXPECT_EQ(json::dump_one_line(DEFAULTS()), before);
    EXPECT_TRUE(merged["artnet"]["channels"].empty());
    // The array and the port were replaced, but a key the override does not name keeps its
    // default.
    EXPECT_EQ(merged["artnet"]["universe"], 100);
}

TEST(ParseConfigText, ReadsBackEveryTokenTheWriterWrites) {
    Json cfg = DEFAULTS();
    // Neither this NaN nor the infinity below exists in standard JSON, so a strict reader would
    // reject the whole text.
    cfg["artnet"]["stream_hz"] = std::numeric_limits<double>::quiet_NaN();
    cfg["chart"]["peak"] = -std::numeric_limits<double>::infinity();
    cfg["service"]["pairing"] = "TAV-AB2C";
    const Json back = parse_config_text(config_file_text(cfg));
    // An assertion, since a failed parse gives {} and the checks after it would then say nothing
    // useful.
    ASSERT_TRUE(back.contains("service")) << "a NaN must not cost the whole file";
    EXPECT_EQ(back["service"]["pairing"], "TAV-AB2C");
    EXPECT_TRUE(std::isnan(back["artnet"]["stream_hz"].get<double>()));
    // Texts are compared, not trees: NaN is not equal to itself, so two equal trees holding it
    // would still differ.
    EXPECT_EQ(config_file_text(back), config_file_text(cfg));
}

TEST(ParseConfigText, UnusableTextGivesAnEmptyObject) {
    const struct {
        const char* name;
        // A std::string, not a char pointer: the NUL case would end at its first byte and turn
        // into the empty file, which counts as undamaged.
        std::string text;
    } cases[] = {
        {"empty file", ""},
        {"truncated", R"({"service": {"address": "https://x)"},
        {"corrupt", "{]"},
        {"not UTF-8", "{\"spectrometer\": {\"name\": \"\xff\xfe\"}}"},
        {"JSON null", "null"},
        {"top level array", "[1, 2]"},
        {"top level string", "\"agent\""},
        {"NUL bytes", std::string("\0\0\0", 3)},
    };
    for (const auto& c : cases) {
        const Json parsed = parse_config_text(c.text);
        EXPECT_TRUE(parsed.is_object() && parsed.empty()) << c.name;
        // An empty object merges to the plain defaults, so an unusable file leaves the agent with
        // working settings.
        EXPECT_EQ(deep_merge(DEFAULTS(), parsed), DEFAULTS()) << c.name;
        // An empty file is a fresh start; anything else is worth a copy.
        EXPECT_EQ(config_text_damaged(c.text), !c.text.empty()) << c.name;
    }
    // Blank text and objects that lack sections are normal input, filled in by the merge, and must
    // not lead to a copy being put aside.
    for (const char* fine : {"", " \n", "{}", "{\"app\": {}}"})
        EXPECT_FALSE(config_text_damaged(fine)) << fine;
}

// The salvaged code goes back into the configuration, so a doubtful one must give nothing. A code
// is accepted only when it is quoted on both sides and made of letters, digits, - and _, which is
// why a space, a path and a code cut short are refused.
TEST(SalvagePairingCode, FindsTheCodeOfACutOffFileAndNothingElse) {
    const struct {
        const char* text;
        std::optional<std::string> code;
    } cases[] = {
        {R"({"service": {"pairing": "TAV-AB2C", "address": "https://x)", "TAV-AB2C"},
        {"{\n  \"service\": {\n    \"pairing\" :\t\"K7_q-9\"\n", "K7_q-9"},
        {R"({"service": {"pairing": "TAV-AB)", std::nullopt},       // cut inside the code
        {R"({"service": {"pairing": ""}, {)", std::nullopt},        // empty
        {R"({"service": {"pairing": 42}, )", std::nullopt},         // not a string
        {R"({"service": {"pairing": "a b"}, )", std::nullopt},      // not a code
        {R"({"service": {"pairing": "../../x"}, )", std::nullopt},  // not a code
        {R"({"chart": {"range": "auto"}, )", std::nullopt},         // none
        {R"({"pairing")", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(salvage_pairing_code(c.text), c.code) << c.text;
    // One character past the limit of 64: the scan stops after 64 letters and finds another A
    // where the closing quote should be. The long code is refused, not shortened.
    EXPECT_EQ(salvage_pairing_code("\"pairing\": \"" + std::string(65, 'A') + "\""), std::nullopt)
        << "longer than any code";
}

// The merge lets wrong types through, so the reads have to cope with them one value at a time: a
// bad port must not affect the good universe beside it.
TEST(TypedReads, FallBackToTheDefaultForUnusableValues) {
    const Json cfg = deep_merge(DEFAULTS(), parse(R"({
        "service": "not an object",
        "artnet": {"port": "6454", "universe": 7, "stream_hz": 25.5},
        "app": {"minimize_to_tray": "yes", "autoconnect_service": true}
    })"));
    // The string replaced the whole service section, so this read and the next find no key there
    // and take the default.
    EXPECT_EQ(get_string(cfg, "service", "address"), DEFAULT_SERVICE_ADDRESS);
    EXPECT_EQ(get_int(cfg, "service", "mqtt_port"), 8883);
    // The text "6454" is not converted to a number; the answer comes from the defaults.
    EXPECT_EQ(get_int(cfg, "artnet", "port"), 6454);
    EXPECT_EQ(get_int(cfg, "artnet", "universe"), 7);
    EXPECT_DOUBLE_EQ(get_number(cfg, "artnet", "stream_hz"), 25.5);
    // "yes" is not a boolean, so the default true answers.
    EXPECT_TRUE(get_bool(cfg, "app", "minimize_to_tray"));
    EXPECT_TRUE(get_bool(cfg, "app", "autoconnect_service"));
    // Neither tree knows this key, so the read ends at the empty value of its type.
    EXPECT_EQ(get_string(cfg, "nowhere", "nothing"), "");
    // A root that is not an object is treated as having no sections, and the default for
    // dark_theme is false.
    EXPECT_FALSE(get_bool(Json(nullptr), "app", "dark_theme"));
}

// A repaired section stays where it was: in the number case service is still ahead of app after 5
// has become an object. A missing section is added at the end, and a root that is a list is
// replaced as a whole.
TEST(Section, MakesAnyDamagedPlaceIntoAnObjectAndKeepsTheRest) {
    const struct {
        const char* what;
        Json tree;
        Json expected;
    } cases[] = {
        {"missing", Json{{"app", Json{{"x", 1}}}},
         Json{{"app", Json{{"x", 1}}}, {"service", Json{{"pairing", "AB12CD"}}}}},
        {"a number", Json{{"service", 5}, {"app", Json::object()}},
         Json{{"service", Json{{"pairing", "AB12CD"}}}, {"app", Json::object()}}},
        {"null", Json{{"service", nullptr}}, Json{{"service", Json{{"pairing", "AB12CD"}}}}},
        {"present", Json{{"service", Json{{"address", "https://a"}}}},
         Json{{"service", Json{{"address", "https://a"}, {"pairing", "AB12CD"}}}}},
        {"a tree that is a list", Json::array(), Json{{"service", Json{{"pairing", "AB12CD"}}}}},
    };
    for (const auto& c : cases) {
        // The cases are const and set_value changes its tree in place, so each run works on a
        // copy.
        Json tree = c.tree;
        set_value(tree, "service", "pairing", "AB12CD");
        EXPECT_EQ(tree, c.expected) << c.what;
        EXPECT_EQ(tree.dump(), c.expected.dump()) << c.what << ": order kept";
    }
}

// A variable set to nothing must behave like no variable, or the agent would put its files in the
// working directory. A value that is set is used as it stands, without .tavrelo-agent added. The
// environment is passed in as an argument, so the test need not change its own.
TEST(ResolveHome, EmptyVariableCountsAsUnset) {
    const std::filesystem::path user = "/home/operator";
    EXPECT_EQ(resolve_home(nullptr, user), user / ".tavrelo-agent");
    EXPECT_EQ(resolve_home("", user), user / ".tavrelo-agent");
    EXPECT_EQ(resolve_home("/srv/agent", user), std::filesystem::path("/srv/agent"));
}

}  // namespace
}  // namespace tavrelo::config
