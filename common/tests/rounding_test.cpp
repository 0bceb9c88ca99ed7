#include "tavrelo/rounding.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace tavrelo {
namespace {

struct RoundCase {
    double value;
    int decimals;
    double expected;
};

TEST(RoundTo, RoundsTheExactBinaryValueWithTiesToEven) {
    const RoundCase cases[] =
        {
            {2.675, 2, 2.67},  // the double lies below the tie
            {0.125, 2, 0.12},  // exact tie -> even
            {0.375, 2, 0.38},  // exact tie -> even (upwards)
            {1.005, 2, 1.0},   // 1.00499999999999989...
            {0.5, 0, 0.0},          {1.5, 0, 2.0},      {2.5, 0, 2.0},
            {-2.5, 0, -2.0},        {-0.125, 2, -0.12}, {4523.4567, 1, 4523.5},
            {4523.45, 1, 4523.4},  // 4523.4499999999998181...
            {0.1 + 0.2, 3, 0.3},    {1e20, 2, 1e20},    {123.456, 17, 123.456},
            {123.456, 30, 123.456},
        };
    for (const auto& c : cases) {
        EXPECT_EQ(round_to(c.value, c.decimals), c.expected)
            << c.value << " to " << c.decimals << " decimals";
    }
}

TEST(RoundTo, NonFinitePassesThrough) {
    EXPECT_TRUE(std::isnan(round_to(std::nan(""), 2)));
    EXPECT_EQ(round_to(std::numeric_limits<double>::infinity(), 1),
              std::numeric_limits<double>::infinity());
}

TEST(RoundHalfEven, TiesGoToTheEvenNeighbour) {
    const std::pair<double, double> cases[] = {{0.5, 0.0},      {1.5, 2.0},   {2.5, 2.0},
                                               {127.5, 128.0},  {-0.5, -0.0}, {2.5000001, 3.0},
                                               {2.4999999, 2.0}};
    for (auto [value, expected] : cases) {
        EXPECT_EQ(round_half_even(value), expected) << value;
    }
}

TEST(FormatFixed, PrintsRoundedTheSameWay) {
    const struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {2.675, 2, "2.67"}, {0.125, 2, "0.12"},  {452.5, 0, "452"},
        {453.5, 0, "454"},  {0.25, 1, "0.2"},    {0.35, 1, "0.3"},
        {86.05, 1, "86.0"}, {5000.0, 0, "5000"}, {-1.25, 1, "-1.2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_fixed(c.value, c.decimals), c.text) << c.value;
    }
}

TEST(FormatFixed, NonFiniteHasOneSpelling) {
    EXPECT_EQ(format_fixed(-std::nan(""), 1), "nan");
    EXPECT_EQ(format_fixed(std::nan(""), 0), "nan");
    EXPECT_EQ(format_fixed(-std::numeric_limits<double>::infinity(), 1), "-inf");
}

TEST(FirstMaxIndex, KeepsTheFirstOfEqualMaxima) {
    const struct {
        std::vector<double> values;
        std::size_t expected;
    } cases[] = {
        {{}, 0},
        {{3.0}, 0},
        {{1.0, 5.0, 5.0, 2.0}, 1},
        {{5.0, 1.0, 5.0}, 0},
        {{-3.0, -1.0, -1.0}, 1},
        {{1.0, 2.0, 3.0}, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(first_max_index(c.values), c.expected);
    }
}

}  // namespace
}  // namespace tavrelo
