/*
 * Checks which texts the lenient JSON reader accepts, what values they become, and which kind of
 * ReadError the rest raise. Accepted values are mostly judged by printing them with the project's
 * own writer, so a change in the writer's format can fail these tests too. The depth limit is
 * tested from both sides, and nests_deeper_than is tested on raw text without parsing it.
 */
#include "tavrelo/json_read.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tavrelo/json_text.hpp"

namespace {

using tavrelo::json::Json;
using tavrelo::json::nests_deeper_than;
using tavrelo::json::parse_lenient;
using tavrelo::json::ReadError;

struct ReadCase {
    const char* text;
    const char* written_back;  // the value as our writer prints it
};

class ReadsBackAs : public ::testing::TestWithParam<ReadCase> {};

// Comparing printed text also checks the number's type: 380 and 380.0 are equal as values but
// print differently.
TEST_P(ReadsBackAs, OneLineForm) {
    const auto& c = GetParam();
    EXPECT_EQ(tavrelo::json::dump_one_line(parse_lenient(c.text)), c.written_back);
}

// Several numbers sit right at an edge. 18446744073709551615 is 2^64 - 1 and stays an integer,
// while one more becomes a double. 0.00000001e-330 equals 1e-338, below the smallest subnormal
// (about 4.9e-324), so it reads as 0.0. The huge negative exponent on -0.0000 must not upset the
// reader, since the digits are zero anyway.
INSTANTIATE_TEST_SUITE_P(
    Values, ReadsBackAs,
    ::testing::Values(
        // the non-finite tokens our writers use, bare and inside containers
        ReadCase{"NaN", "NaN"}, ReadCase{" Infinity ", "Infinity"},
        ReadCase{"-Infinity", "-Infinity"},
        ReadCase{"{\"lux\": NaN, \"x\": [Infinity, -Infinity, 1.5]}",
                 "{\"lux\": NaN, \"x\": [Infinity, -Infinity, 1.5]}"},
        // a token spelled inside a string is text
        ReadCase{"[\"NaN\", \"-Infinity\"]", "[\"NaN\", \"-Infinity\"]"},
        // integers stay integers, floats keep their ".0"
        ReadCase{"[2008, -3, 380.0, 1e-05, 18446744073709551615]",
                 "[2008, -3, 380.0, 1e-05, 18446744073709551615]"},
        // beyond int64/uint64 an integer becomes a double
        ReadCase{"[-9223372036854775809, 18446744073709551616]",
                 "[-9.223372036854776e+18, 1.8446744073709552e+19]"},
        // underflow goes to zero, keeping the sign
        ReadCase{"[1e-400, -0.0000e-99999999999999999999, 0.00000001e-330]", "[0.0, -0.0, 0.0]"},
        // member order is kept; a repeated key keeps its place, later value wins
        ReadCase{"{\"b\": 1, \"a\": 2, \"b\": 3}", "{\"b\": 3, \"a\": 2}"},
        // escapes, a surrogate pair and raw UTF-8
        ReadCase{R"("\"\\\/\b\f\n\r\t\u0041\u00e9\ud83d\ude00 пик")",
                 "\"\\\"\\\\/\\b\\f\\n\\r\\tAé😀 пик\""},
        ReadCase{" \r\n\t{ } ", "{}"}, ReadCase{"[ ]", "[]"},
        ReadCase{"[true, false, null]", "[true, false, null]"}));

struct RejectCase {
    std::string text;
    ReadError::Kind kind;
};

TEST(JsonRead, RejectsWhatIsNotJson) {
    using K = ReadError::Kind;
    // Range is for well-formed numbers too large for a double: 400 nines are close to 1e400, while
    // the largest double is about 1.8e308. The 600 open brackets are also never closed, yet
    // TooDeep is expected, so the depth check must fire before the end of the text is reached.
    const std::vector<RejectCase> cases = {
        {"", K::Syntax},
        {"nan", K::Syntax},
        {"NAN", K::Syntax},
        {"-NaN", K::Syntax},
        {"Infinit", K::Syntax},
        {"-Inf", K::Syntax},
        {"[1,]", K::Syntax},
        {"[1 2]", K::Syntax},
        {"{\"a\" 1}", K::Syntax},
        {"{a: 1}", K::Syntax},
        {"{\"a\": 1,}", K::Syntax},
        {"01", K::Syntax},
        {"1.", K::Syntax},
        {".5", K::Syntax},
        {"1e", K::Syntax},
        {"+1", K::Syntax},
        {"\"abc", K::Syntax},
        {"\"\\x\"", K::Syntax},
        {"\"\\u12\"", K::Syntax},
        {"\"\\ud800\"", K::Syntax},
        {"\"\\udc00\"", K::Syntax},
        {"\"a\nb\"", K::Syntax},
        {"[1] x", K::Syntax},
        {"{} {}", K::Syntax},
        {"1e400", K::Range},
        {"-1e400", K::Range},
        {std::string(400, '9'), K::Range},
        {std::string(600, '['), K::TooDeep},
    };
    for (const auto& c : cases) {
        try {
            parse_lenient(c.text);
            // Reached only if nothing was thrown. The text is cut to 40 characters to keep the
            // long cases readable.
            ADD_FAILURE() << "accepted: " << c.text.substr(0, 40);
        } catch (const ReadError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.text.substr(0, 40) << ": " << e.what();
            // The offset may equal the size, as when the text ends too early and the error lies
            // just past its last byte.
            EXPECT_LE(e.offset(), c.text.size());
        }
    }
}

TEST(JsonRead, NestingUpToTheLimitIsRead) {
    // Exactly kMaxDepth levels must pass, so the limit itself is inclusive.
    const int depth = tavrelo::json::kMaxDepth;
    const std::string text = std::string(depth, '[') + std::string(depth, ']');
    EXPECT_NO_THROW(parse_lenient(text));
}

TEST(JsonRead, ReadsAnIndentedRecordAsOurWriterWroteIt) {
    Json record;
    record["device"] = "HPCS330Pro";
    // Lists made up of name and value pairs become objects, while the plain list of numbers below
    // becomes an array.
    record["metrics"] = {{"lux", 512.25}, {"tlci", std::nan("")}, {"ypfd", -INFINITY}};
    record["spectrum_nm"] = {380.0, 380.925, 1000.0};
    const Json back = parse_lenient(tavrelo::json::dump_indented(record));
    // Compared as text because NaN is not equal to itself, so comparing the values would fail even
    // after a perfect read.
    EXPECT_EQ(tavrelo::json::dump_one_line(back), tavrelo::json::dump_one_line(record));
    EXPECT_TRUE(std::isnan(back["metrics"]["tlci"].get<double>()));
    // 380.0 has no fraction, so only the written ".0" keeps it from coming back as an integer.
    EXPECT_TRUE(back["spectrum_nm"][0].is_number_float());
}

// The limit is inclusive: "[[1]]" is two deep and not deeper than 2, while a third bracket is.
// Objects and arrays count alike, so the `{}` added in the fourth case makes four levels against a
// limit of 3.
TEST(NestsDeeperThan, CountsBracketsOutsideStringsOnly) {
    const struct {
        std::string text;
        int limit;
        bool expected;
    } cases[] = {
        {"[[1]]", 2, false},
        {"[[[1]]]", 2, true},
        {R"({"a": {"b": []}})", 3, false},
        {R"({"a": {"b": [{}]}})", 3, true},
        {R"(["[[[[", "{{{{"])", 1, false},  // brackets in strings do not count
        {R"(["\"[[[["])", 1, false},         // nor after an escaped quote
        {"[[[[", 3, true},                  // malformed text still counts
        {std::string(200000, '['), 64, true},
        {"", 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nests_deeper_than(c.text, c.limit), c.expected) << c.text.substr(0, 40);
    }
}

}  // namespace
