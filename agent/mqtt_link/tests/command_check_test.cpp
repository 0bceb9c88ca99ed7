/*
 * Checks check_command as a plain function from payload bytes to an acknowledgement and, if
 * accepted, the parsed command, with no broker or event loop. Acknowledgements are compared as the
 * exact text from dump_one_line, so key order, spacing and number format belong to the contract. A
 * table covers the accept and refuse rules; the other tests cover pass-through, ill-formed UTF-8,
 * nesting depth and size.
 */
#include "tavrelo/mqtt_link/command_check.hpp"

#include <string>

#include <gtest/gtest.h>

namespace tavrelo::mqtt {
namespace {

using json::dump_one_line;

// Here `cmd` is a literal "?" because there is no type to echo. An object with an unknown type
// gets its own type back instead.
constexpr const char* kBadJson = R"({"cmd": "?", "ok": false, "error": "bad json"})";

// The payload is a std::string so that a case can hold zero bytes, as "binary" does with an
// explicit length of 5.
struct AckCase {
    const char* what;
    std::string payload;
    std::string ack;
};

TEST(CheckCommand, AcknowledgesEveryPayloadByTheRules) {
    // The echoed type is parsed and written out again, not copied: 2.50 comes back as 2.5. A
    // missing type and a null one both echo as null.
    const AckCase cases[] = {
        {"set_levels", R"({"type": "set_levels", "channels": []})",
         R"({"cmd": "set_levels", "ok": true})"},
        {"fade", R"({"type":"fade"})", R"({"cmd": "fade", "ok": true})"},
        {"blackout", R"({"type":"blackout"})", R"({"cmd": "blackout", "ok": true})"},
        {"measure", R"( {"type" : "measure"} )", R"({"cmd": "measure", "ok": true})"},
        {"type is a number", R"({"type": 5})",
         R"({"cmd": 5, "ok": false, "error": "unknown type"})"},
        {"type missing", R"({"channels": []})",
         R"({"cmd": null, "ok": false, "error": "unknown type"})"},
        {"type in other case", R"({"type": "Measure"})",
         R"({"cmd": "Measure", "ok": false, "error": "unknown type"})"},
        {"type echoed whole", R"({"type": {"a": [1, 2.50]}})",
         R"({"cmd": {"a": [1, 2.5]}, "ok": false, "error": "unknown type"})"},
        {"type null", R"({"type": null})",
         R"({"cmd": null, "ok": false, "error": "unknown type"})"},
        {"empty payload", "", kBadJson},
        {"not json", "measure", kBadJson},
        {"truncated", R"({"type": "measure")", kBadJson},
        {"trailing garbage", R"({"type": "measure"} x)", kBadJson},
        {"NaN is not JSON", R"({"type": "fade", "duration_s": NaN})", kBadJson},
        {"array", R"([{"type": "measure"}])", kBadJson},
        {"string", R"("measure")", kBadJson},
        {"number", "5", kBadJson},
        {"null", "null", kBadJson},
        {"binary", std::string("\x00\xff\x10{\x80", 5), kBadJson},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CommandCheck check = check_command(c.payload);
        EXPECT_EQ(dump_one_line(check.ack), c.ack);
        // A command is handed on exactly when the acknowledgement says ok.
        EXPECT_EQ(check.command.has_value(), check.ack["ok"].get<bool>());
    }
}

TEST(CheckCommand, PassesAcceptedCommandOnUnchangedInOrder) {
    // `type` is not first and "z" stands before "a", so a parser that sorted its keys would fail
    // here. The unknown key `extra` must survive as well.
    const std::string payload =
        R"({"channels": [{"universe": 0, "address": 1, "level": 0.5, "name": "Синий"}],)"
        R"( "type": "fade", "duration_s": 2, "extra": {"z": 1, "a": 2}})";
    const CommandCheck check = check_command(payload);
    ASSERT_TRUE(check.command);
    EXPECT_EQ(dump_one_line(*check.command),
              R"({"channels": [{"universe": 0, "address": 1, "level": 0.5, "name": "Синий"}],)"
              R"( "type": "fade", "duration_s": 2, "extra": {"z": 1, "a": 2}})");
}

TEST(CheckCommand, ReplacesInvalidUtf8AndStillJudgesTheType) {
    // An ill-formed byte inside a string is read as U+FFFD; the command stays valid.
    const CommandCheck named = check_command("{\"type\": \"measure\", \"note\": \"a\xff\xfe b\"}");
    ASSERT_TRUE(named.command);
    // The two bad bytes are replaced one by one, hence two replacement characters of three bytes
    // each.
    EXPECT_EQ((*named.command)["note"], "a\xEF\xBF\xBD\xEF\xBF\xBD b");

    // Inside the type itself it makes the type unknown, echoed repaired.
    const CommandCheck typed = check_command("{\"type\": \"meas\xc3ure\"}");
    // \xc3 opens a two-byte sequence that "u" does not continue, so only \xc3 is replaced and the
    // "u" stays.
    EXPECT_FALSE(typed.command);
    EXPECT_EQ(dump_one_line(typed.ack),
              "{\"cmd\": \"meas\xEF\xBF\xBDure\", \"ok\": false, \"error\": \"unknown type\"}");
}

TEST(CheckCommand, RefusesNestingBeyondTheLimitButNotBracketsInStrings) {
    // nested(d) puts d arrays inside the object, which makes d + 1 levels: kMaxCommandDepth - 1
    // lands exactly on the limit and kMaxCommandDepth one past it.
    auto nested = [](int depth) {
        return R"({"type": "measure", "x": )" + std::string(static_cast<std::size_t>(depth), '[') +
               std::string(static_cast<std::size_t>(depth), ']') + "}";
    };
    // The outer object is one level.
    EXPECT_TRUE(check_command(nested(kMaxCommandDepth - 1)).command);
    EXPECT_EQ(dump_one_line(check_command(nested(kMaxCommandDepth)).ack), kBadJson);
    // At this depth, a parser that recursed once per level without a limit could exhaust the
    // stack.
    EXPECT_EQ(dump_one_line(check_command(nested(200000)).ack), kBadJson);

    const std::string brackets(1000, '[');
    // The escaped quote does not end the string, so the bracket after it is still text and must
    // not count as nesting.
    EXPECT_TRUE(check_command(R"({"type": "measure", "s": ")" + brackets + R"(\" [ "})").command);
}

TEST(CheckCommand, AcceptsAHugeCommand) {
    // Size alone is no ground for refusal, and the length check below shows that nothing was cut.
    const std::string pad(2'000'000, 'x');
    const CommandCheck check = check_command(R"({"type": "blackout", "pad": ")" + pad + "\"}");
    ASSERT_TRUE(check.command);
    EXPECT_EQ((*check.command)["pad"].get_ref<const std::string&>().size(), pad.size());
}

}  // namespace
}  // namespace tavrelo::mqtt
