#pragma once
// Chromaticity coordinates.
#include "colorimetry/result.hpp"
#include "colorimetry/tristimulus.hpp"

namespace colorimetry {

struct Xy {
    double x;
    double y;
};

struct Uv {
    double u;
    double v;
};

// x = X/(X+Y+Z), y = Y/(X+Y+Z). Fails when X+Y+Z is not positive and finite.
Result<Xy> xy_from(const Xyz& xyz);
// CIE 1960 UCS: u = 4X/(X+15Y+3Z), v = 6Y/(X+15Y+3Z).
Result<Uv> uv1960_from(const Xyz& xyz);
// CIE 1976 UCS: u' = 4X/(X+15Y+3Z), v' = 9Y/(X+15Y+3Z).
Result<Uv> uv1976_from(const Xyz& xyz);
// CIE 1960 (u, v) from (x, y).
Result<Uv> uv1960_from(const Xy& xy);

}  // namespace colorimetry
