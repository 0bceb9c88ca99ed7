/*
 * Fixes the exact text the JSON writer produces, for numbers, strings and both layouts.
 * format_number and quote are tested directly first, then through the dump functions that lay out
 * whole values. The expectations are compared character by character, so a changed space, exponent
 * form or escape fails here even if the result is still readable JSON.
 */
#include "tavrelo/json_text.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>

#include <gtest/gtest.h>

namespace tavrelo::json {
namespace {

struct NumberCase {
    double value;
    const char* text;
};

TEST(FormatNumber, MatchesTheAgentsFloatForm) {
    const double inf = std::numeric_limits<double>::infinity();
    const NumberCase cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {100.0, "100.0"},
        {-3.0, "-3.0"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.0 / 3.0, "0.3333333333333333"},
        {2.675, "2.675"},
        {453.0, "453.0"},
        {0.78488, "0.78488"},
        {0.0001, "0.0001"},  // last fixed value below 1
        {0.00012345, "0.00012345"},
        {1e-05, "1e-05"},  // first exponent form
        {1.5e-07, "1.5e-07"},
        {5e-324, "5e-324"},  // smallest subnormal
        {1e15, "1000000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e16, "1e+16"},  // first exponent form above
        {1.5e16, "1.5e+16"},
        {123456789012345678.0, "1.2345678901234568e+17"},
        {1e100, "1e+100"},
        {-2.5e-10, "-2.5e-10"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {std::nan(""), "NaN"},
        {inf, "Infinity"},
        {-inf, "-Infinity"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_number(c.value), c.text) << "value " << c.text;
    }
}

TEST(FormatNumber, ReadsBackToTheSameDouble) {
    // 1.0000000000000002 is the next double after 1, so losing its last digit would read back as
    // 1.0 and fail the exact comparison.
    const double values[] = {0.1,     2.0 / 3.0,         6.02214076e23, 1.0000000000000002,
                             4.35e-5, 380.92537313432837};
    for (double v : values) {
        EXPECT_EQ(std::strtod(format_number(v).c_str(), nullptr), v);
    }
}

// The stored type decides, not the value: 42 and 42.0 are equal but print differently. The
// unsigned case is 2^64 - 1, which no signed 64-bit integer can hold.
TEST(Dump, IntegersHaveNoPointFloatsKeepIt) {
    const Json v =
        Json::object({{"i", 42}, {"u", 18446744073709551615ull}, {"neg", -7}, {"f", 42.0}});
    EXPECT_EQ(dump_one_line(v), R"({"i": 42, "u": 18446744073709551615, "neg": -7, "f": 42.0})");
}

TEST(Dump, OneLineLayoutKeepsMemberOrder) {
    Json v;
    v["type"] = "status";
    v["online"] = true;
    v["levels"] = Json::array({0.5, 1, nullptr});
    // The empty containers are made explicitly, because a default Json is null and would print as
    // "null".
    v["empty"] = Json::object();
    v["none"] = Json::array();
    EXPECT_EQ(
        dump_one_line(v),
        R"({"type": "status", "online": true, "levels": [0.5, 1, null], "empty": {}, "none": []})");
}

// Each level adds two spaces, and a closing bracket returns to the indent of the line that opened
// it. Empty containers stay on one line, and no line end follows the last brace.
TEST(Dump, IndentedLayoutPutsEveryElementOnItsLine) {
    Json v;
    v["name"] = "Синий 450";
    v["list"] = Json::array({1, Json::object({{"a", false}})});
    v["empty"] = Json::array();
    EXPECT_EQ(dump_indented(v),
              "{\n"
              "  \"name\": \"Синий 450\",\n"
              "  \"list\": [\n"
              "    1,\n"
              "    {\n"
              "      \"a\": false\n"
              "    }\n"
              "  ],\n"
              "  \"empty\": []\n"
              "}");
}

TEST(Dump, ScalarsAndNonFiniteTokens) {
    EXPECT_EQ(dump_one_line(Json()), "null");
    EXPECT_EQ(dump_one_line(Json::array({std::nan(""), -std::numeric_limits<double>::infinity()})),
              "[NaN, -Infinity]");
}

struct QuoteCase {
    const char* name;
    // A std::string rather than a C string, so that an input can hold a zero byte in the middle.
    std::string input;
    NonAscii mode;
    std::string expected;
};

TEST(Quote, EscapesAsThePeersExpect) {
    // Ill-formed bytes give one U+FFFD per maximal bad piece. C0 can never start a character and
    // AF cannot stand alone, so that pair gives two; ED does not allow A0 after it, so ED A0 80
    // gives three. For the surrogates, U+1F7E2 minus 0x10000 is 0xF7E2: its upper bits 0x3D give
    // d83d and its lower ten bits 0x3E2 give dfe2. Escaped mode also escapes 0x7F, although that
    // is ASCII.
    const QuoteCase cases[] = {
        {"plain", "abc", NonAscii::AsIs, "\"abc\""},
        {"quotes and backslash", "a\"b\\c", NonAscii::AsIs, "\"a\\\"b\\\\c\""},
        {"short escapes", "\n\r\t\b\f", NonAscii::AsIs, "\"\\n\\r\\t\\b\\f\""},
        {"other controls", std::string("\x01\x1f", 2), NonAscii::AsIs, "\"\\u0001\\u001f\""},
        {"nul byte", std::string("a\0b", 3), NonAscii::AsIs, "\"a\\u0000b\""},
        {"cyrillic as is", "Зелёный", NonAscii::AsIs, "\"Зелёный\""},
        {"delete as is", "\x7f", NonAscii::AsIs, "\"\x7f\""},
        {"slash not escaped", "a/b", NonAscii::AsIs, "\"a/b\""},
        {"cyrillic escaped", "Ж", NonAscii::Escaped, "\"\\u0416\""},
        {"delete escaped", "\x7f", NonAscii::Escaped, "\"\\u007f\""},
        {"astral escaped as surrogates", "\xF0\x9F\x9F\xA2", NonAscii::Escaped,
         "\"\\ud83d\\udfe2\""},
        {"astral as is", "\xF0\x9F\x9F\xA2", NonAscii::AsIs, "\"\xF0\x9F\x9F\xA2\""},
        {"invalid byte replaced",
         "a\xff"
         "b",
         NonAscii::AsIs,
         "\"a\xEF\xBF\xBD"
         "b\""},
        {"truncated sequence replaced", "\xD0", NonAscii::AsIs, "\"\xEF\xBF\xBD\""},
        {"overlong replaced", "\xC0\xAF", NonAscii::AsIs, "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"surrogate code point replaced", "\xED\xA0\x80", NonAscii::Escaped,
         "\"\\ufffd\\ufffd\\ufffd\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quote(c.input, c.mode), c.expected) << c.name;
    }
}

TEST(Dump, KeysAreQuotedLikeValues) {
    Json v;
    v["ключ"] = 1;
    // The NonAscii mode must reach member names as well as string values, or the output would not
    // be pure ASCII.
    EXPECT_EQ(dump(v, {Layout::OneLine, NonAscii::Escaped}), R"({"\u043a\u043b\u044e\u0447": 1})");
}

}  // namespace
}  // namespace tavrelo::json
