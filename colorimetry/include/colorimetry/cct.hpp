#pragma once
// Correlated colour temperature.
#include "colorimetry/chromaticity.hpp"
#include "colorimetry/result.hpp"

namespace colorimetry {

// McCamy (1992): n = (x − 0.3320)/(y − 0.1858),
// CCT = −449n³ + 3525n² − 6823.3n + 5520.33. No range check; fails only
// when the result is not finite (y = 0.1858).
Result<double> cct_mccamy(const Xy& xy);

// Planckian table behind Ohno's method: 1000 K up to 100000 K (the default)
// or up to 25000 K (TM-30).
enum class PlanckTable { to_100000k, to_25000k };

struct CctDuv {
    double cct_k;
    double duv;  // positive above the Planckian locus (towards green)
    // The nearest table row was the first or the last: the result is an
    // extrapolation (a deep red LED lands here) and is not reliable.
    bool at_table_edge;
};

// Ohno (2013) from CIE 1960 (u, v): nearest row of a fine Planckian table
// (steps of 0.1 % at 1000 K narrowing to 0.01 % at 100000 K), then the
// triangular solution, or the parabolic one when |Duv| ≥ 0.002. No 0.99991
// correction. Fails on non-finite input.
Result<CctDuv> cct_ohno(const Uv& uv, PlanckTable table = PlanckTable::to_100000k);

// Robertson (1968) from CIE 1960 (u, v), over the isotemperature lines of
// 0..600 mired (with the 325-mired row corrected to u = 0.24792). Used by
// CIE 13.3 to choose its reference illuminant.
Result<double> cct_robertson(const Uv& uv);

}  // namespace colorimetry
