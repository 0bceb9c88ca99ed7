/*
 * Checks the rounding helpers with tables of known results and one large comparison. round_to must
 * round the value the double really holds, with exact ties going to the even neighbour, and must
 * match a text-based reference bit for bit. The remaining tests hold round_half_even and
 * format_fixed to the same tie rule, and fix how non-finite values behave and which index
 * first_max_index picks among equal maxima. Each test stands alone and shares no state with the
 * others.
 */
#include "tavrelo/rounding.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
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
    // The last rows ask for more places than a double can carry: 123.456 at 17 or 30 decimals must
    // come back unchanged, as must 1e20, which has no fraction to round.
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
        // Exact equality with no tolerance, since a result one bit off is a failure. It treats 0.0
        // and -0.0 as equal, so the sign of zero is left to the bitwise test below.
        EXPECT_EQ(round_to(c.value, c.decimals), c.expected)
            << c.value << " to " << c.decimals << " decimals";
    }
}

// round_to computes without text what printf and strtod give; the two
// must agree to the bit (sign of zero included) on every value a frame, a
// record or a calculation may hold.
TEST(RoundTo, GivesTheSameDoubleAsTheTextWayEverywhere) {
    // The fixed seed makes a failing run repeatable with the same build. Another standard library
    // may draw other values, because the standard does not fix the algorithms of the
    // distributions.
    std::mt19937_64 random(20261216);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-12, 14);
    std::uniform_int_distribution<int> places(0, 17);
    std::uniform_int_distribution<std::int64_t> whole(-1000000, 1000000);
    std::uniform_int_distribution<int> nudge(-3, 3);
    std::size_t compared = 0;
    // ASSERT_EQ returns only from this lambda, not from the test, so the random loop has to ask
    // for a fatal failure itself to stop after the first mismatch.
    const auto same = [&](double value, int decimals) {
        ++compared;
        const double fast = round_to(value, decimals);
        const double text = detail::round_to_via_text(value, decimals);
        // Comparing the bit patterns tells -0.0 from 0.0, which a comparison of doubles would not.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(fast), std::bit_cast<std::uint64_t>(text))
            << std::hexfloat << value << " to " << decimals << " decimals: " << fast << " vs "
            << text;
    };
    for (int i = 0; i < 400000; ++i) {
        // Anywhere, at any number of places.
        same(mantissa(random) * std::pow(10.0, exponent(random)), places(random));
        // On and a few units of the last place around decimal ties
        // (k + 1/2) / 10^d, where the two ways could part.
        const int d = places(random) % 8;
        // With 12 and d = 2 this is 12.5 / 100 = 0.125, an exact tie. With 100 it is 1.005, whose
        // nearest double lies just below the tie, so both kinds of input occur.
        double tie = (static_cast<double>(whole(random)) + 0.5) / std::pow(10.0, d);
        // Counts the step towards zero and moves one representable double each time: 2 goes up
        // twice, -3 goes down three times, 0 keeps the value.
        for (int step = nudge(random); step != 0; step += step > 0 ? -1 : 1)
            tie = std::nextafter(tie, step > 0 ? INFINITY : -INFINITY);
        same(tie, d);
        if (::testing::Test::HasFatalFailure())
            return;
    }
    // Binary ties, zeros of both signs, the smallest and largest values.
    for (const double v : {0.5, -0.5, 1.5, -2.5, 0.125, -0.375, 0.0, -0.0, 4.9e-324, -1e-300,
                           0.0049999999999999999, 4503599627370495.5, 4503599627370496.0,
                           9.007199254740993e15, 1.7976931348623157e308, -1e20})
        for (int d = 0; d <= 17; ++d)
            same(v, d);
    // The random loop makes 2 * 400000 calls and the fixed list 16 * 18 = 288. The strict
    // comparison therefore fails if the fixed list is skipped.
    EXPECT_GT(compared, 800000u);
}

TEST(RoundTo, NonFinitePassesThrough) {
    // NaN is unequal even to itself, so EXPECT_EQ could not check this.
    EXPECT_TRUE(std::isnan(round_to(std::nan(""), 2)));
    EXPECT_EQ(round_to(std::numeric_limits<double>::infinity(), 1),
              std::numeric_limits<double>::infinity());
}

TEST(RoundHalfEven, TiesGoToTheEvenNeighbour) {
    // 127.5 lies between 127 and 128 and goes to the even 128. The values just beside 2.5 show
    // that only an exact tie follows the even rule.
    const std::pair<double, double> cases[] = {{0.5, 0.0},      {1.5, 2.0},   {2.5, 2.0},
                                               {127.5, 128.0},  {-0.5, -0.0}, {2.5000001, 3.0},
                                               {2.4999999, 2.0}};
    for (auto [value, expected] : cases) {
        EXPECT_EQ(round_half_even(value), expected) << value;
    }
}

TEST(FormatFixed, PrintsRoundedTheSameWay) {
    // 0.25 is an exact tie and gives 0.2, while the double for 0.35 lies slightly below the tie
    // and gives 0.3. Trailing zeros stay ("86.0"), and zero decimals print no point.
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
    // The sign of a NaN is dropped, while that of an infinity is kept.
    EXPECT_EQ(format_fixed(-std::nan(""), 1), "nan");
    EXPECT_EQ(format_fixed(std::nan(""), 0), "nan");
    EXPECT_EQ(format_fixed(-std::numeric_limits<double>::infinity(), 1), "-inf");
}

TEST(FirstMaxIndex, KeepsTheFirstOfEqualMaxima) {
    // An empty list gives 0, just like a maximum in first place, so a caller must rule out
    // emptiness before using the result as an index. The all-negative row would fail if the search
    // began with a maximum of zero.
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
