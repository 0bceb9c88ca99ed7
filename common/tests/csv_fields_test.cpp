/*
 * Pins down how CSV text is cut into lines and fields, with no trimming and no field dropped.
 */
#include "tavrelo/csv_fields.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrelo {
namespace {

using Fields = std::vector<std::string_view>;

TEST(CsvFields, SplitsAtEveryCommaKeepingEmptyFields) {
    const struct {
        std::string_view line;
        Fields fields;
    } cases[] = {
        {"", {""}},
        {"380,0.5", {"380", "0.5"}},
        {"a,", {"a", ""}},
        {",b", {"", "b"}},
        {"a,,c", {"a", "", "c"}},
        {" 380 , 1 ", {" 380 ", " 1 "}},  // trimming is the reader's choice
    };
    for (const auto& c : cases)
        EXPECT_EQ(split_csv_fields(c.line), c.fields) << c.line;
}

// A final line end closes the last line instead of opening an empty one, but an empty line in the
// middle counts. Empty text has no lines, whereas split_csv_fields gives one empty field for it.
TEST(CsvFields, SplitsLinesOnLfAndCrlf) {
    EXPECT_EQ(split_csv_lines("a\r\nb\nc"), (Fields{"a", "b", "c"}));
    EXPECT_EQ(split_csv_lines("a\n"), (Fields{"a"}));
    EXPECT_EQ(split_csv_lines("a\n\nb"), (Fields{"a", "", "b"}));
    EXPECT_EQ(split_csv_lines(""), Fields{});
}

}  // namespace
}  // namespace tavrelo
