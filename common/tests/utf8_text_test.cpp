/*
 * Checks the UTF-8 helpers: repair_utf8 replaces malformed bytes with U+FFFD, cut_code_points
 * limits a text by characters and cut_to_bytes by bytes. Both cuts must end on a character
 * boundary, so the tables mix characters of one to four bytes and place limits inside and right
 * after them.
 */
#include "tavrelo/utf8_text.hpp"

#include <string>

#include <gtest/gtest.h>

namespace tavrelo {
namespace {

// A std::string rather than a literal, so that the tables can join it to literals with +.
const std::string R = "\xEF\xBF\xBD";  // U+FFFD

struct RepairCase {
    const char* what;
    std::string in;
    std::string out;
};

TEST(RepairUtf8, ReplacesEachMaximalIllFormedSubsequenceOnce) {
    // The number of replacements depends on how far a sequence could still have been valid. E2 82
    // is a good start of a three-byte character, so it yields one. E0 must be followed by A0..BF,
    // so in E0 80 AF each byte fails by itself and yields three. The NUL row passes its length
    // because a plain literal would end at the NUL.
    const RepairCase cases[] = {
        {"ascii", "abc", "abc"},
        {"valid 2, 3 and 4 bytes", "Ж€\xF0\x9F\x9F\xA2", "Ж€\xF0\x9F\x9F\xA2"},
        {"lone continuation", "a\x80z", "a" + R + "z"},
        {"two lone continuations", "\x80\xBF", R + R},
        {"truncated 3-byte at end", "a\xE2\x82", "a" + R},
        {"truncated 3-byte then ascii", "\xE2\x82z", R + "z"},
        {"truncated 4-byte", "\xF0\x9F\x9Fz", R + "z"},
        {"overlong 2-byte", "\xC0\xAF", R + R},
        {"overlong 3-byte", "\xE0\x80\xAF", R + R + R},
        {"surrogate", "\xED\xA0\x80", R + R + R},
        {"above U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
        {"invalid lead bytes", "\xF5\xFF", R + R},
        {"NUL kept", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        // Names the failing row, since the malformed bytes themselves print poorly.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(repair_utf8(c.in), c.out);
    }
}

TEST(CutCodePoints, CountsCharactersNotBytes) {
    EXPECT_EQ(cut_code_points(std::string(200, 'a'), 160), std::string(160, 'a'));
    std::string cyrillic;
    for (int i = 0; i < 200; ++i)
        cyrillic += "ж";  // two bytes each
    const std::string cut = cut_code_points(cyrillic, 160);
    // 160 characters of two bytes each; a cut that counted bytes would leave 160.
    EXPECT_EQ(cut.size(), 320u);
    EXPECT_EQ(cut_code_points("a🟢b", 2), "a🟢");
    EXPECT_EQ(cut_code_points("short", 160), "short");
    EXPECT_EQ(cut_code_points("", 160), "");
}

// A fixed field on the wire: as many whole characters as fit.
TEST(CutToBytes, FitsTheFieldAndNeverSplitsACharacter) {
    struct Case {
        std::string text;
        std::size_t max;
        std::string expected;
    };
    // "жжж" with 5 bytes keeps two characters (4 bytes), because the third would end at byte 6.
    // The circle takes four bytes, so after "a" it needs a limit of 5.
    const Case cases[] = {
        {"abc", 3, "abc"},       {"abcd", 3, "abc"},    {"", 3, ""},
        {"жжж", 5, "жж"},        {"жжж", 6, "жжж"},      {"aж", 2, "a"},
        {"a🟢b", 4, "a"},        {"a🟢b", 5, "a🟢"},      {"ж", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " in " + std::to_string(c.max));
        EXPECT_EQ(cut_to_bytes(c.text, c.max), c.expected);
    }
}

TEST(CutCodePoints, CountsCodePointsAndNeverSplitsOne) {
    struct Case {
        std::string text;
        std::size_t max;
        std::string expected;
    };
    // A limit at or above the length returns the text unchanged, and a limit of 0 returns an empty
    // one.
    const Case cases[] = {
        {"abcdef", 3, "abc"}, {"abc", 3, "abc"},   {"abc", 10, "abc"},
        {"", 5, ""},          {"абвгд", 3, "абв"},  // 2 bytes each
        {"a€b", 2, "a€"},                           // 3-byte character kept whole
        {"😀😀😀", 1, "😀"},                            // 4 bytes
        {"x", 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cut_code_points(c.text, c.max), c.expected) << c.text;
    }
}

}  // namespace
}  // namespace tavrelo
