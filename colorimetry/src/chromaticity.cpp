/*
 * Projects tristimulus values to x, y or u, v by dividing by a weighted sum, and converts x, y to
 * CIE 1960 u, v. Sums that are zero, negative or non-finite yield the shared `dark` error instead
 * of a quotient.
 */
#include "colorimetry/chromaticity.hpp"

#include <cmath>

namespace colorimetry {
namespace {

bool usable(double denominator) {
    return std::isfinite(denominator) && denominator > 0.0;
}

Error dark() {
    return make_error(ErrorKind::dark, "no chromaticity: the tristimulus sum is not positive");
}

}  // namespace

Result<Xy> xy_from(const Xyz& xyz) {
    const double sum = xyz.X + xyz.Y + xyz.Z;
    if (!usable(sum)) {
        return dark();
    }
    return Xy{xyz.X / sum, xyz.Y / sum};
}

Result<Uv> uv1960_from(const Xyz& xyz) {
    const double d = xyz.X + 15.0 * xyz.Y + 3.0 * xyz.Z;
    if (!usable(d)) {
        return dark();
    }
    return Uv{4.0 * xyz.X / d, 6.0 * xyz.Y / d};
}

Result<Uv> uv1976_from(const Xyz& xyz) {
    const double d = xyz.X + 15.0 * xyz.Y + 3.0 * xyz.Z;
    if (!usable(d)) {
        return dark();
    }
    return Uv{4.0 * xyz.X / d, 9.0 * xyz.Y / d};
}

Result<Uv> uv1960_from(const Xy& xy) {
    // u = 4x/(−2x + 12y + 3), v = 6y/(−2x + 12y + 3) (CIE 015:2018).
    const double d = -2.0 * xy.x + 12.0 * xy.y + 3.0;
    // Unlike the tristimulus sums, a negative denominator is accepted here; only zero or a
    // non-finite value is refused. For x = y = 1/3, d = 19/3 and u ≈ 0.2105, v ≈ 0.3158.
    if (!std::isfinite(d) || d == 0.0) {
        return make_error(ErrorKind::out_of_range, "chromaticity has no CIE 1960 coordinates");
    }
    return Uv{4.0 * xy.x / d, 6.0 * xy.y / d};
}

}  // namespace colorimetry
