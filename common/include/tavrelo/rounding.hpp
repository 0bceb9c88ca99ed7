#pragma once
// Rounding as the agent shows and stores figures: on the exact binary value
// of the double, an exact tie going to the even last digit. 2.675 is stored
// as 2.67499999999999982236431605997495353221893310546875, so it rounds to
// 2.67; 0.125 is exact and a tie, so it rounds to 0.12.
#include <cstddef>
#include <span>
#include <string>

namespace tavrelo {

// `value` rounded to `decimals` decimal places (0..17), as the nearest
// double to the correctly rounded decimal. Non-finite values pass through.
double round_to(double value, int decimals);

namespace detail {
// round_to by way of the text: printf's "%.*f", then strtod. The rule
// round_to must give the same double as, value for value; kept for the
// tests and benchmarks that compare the two, and for the values too large
// for round_to's exact arithmetic.
double round_to_via_text(double value, int decimals);
}  // namespace detail

// `value` rounded to a whole number, exact ties to even (0.5 -> 0, 2.5 -> 2).
double round_half_even(double value);

// `value` printed with `decimals` digits after the point, rounded the same
// way ("%.{decimals}f"). Non-finite values print as "nan", "inf", "-inf".
std::string format_fixed(double value, int decimals);

// Index of the first largest value: a scan from index 0 that replaces the
// running maximum only by a strictly larger value. An empty list gives 0.
std::size_t first_max_index(std::span<const double> values);

}  // namespace tavrelo
