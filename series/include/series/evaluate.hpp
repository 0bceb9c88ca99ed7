#pragma once
// The figures of one scan, by the agent's own colorimetry (never the
// device's metrics block): illuminance, CIE 1931 x, y, CIE 1976 u′, v′,
// CCT and Duv (Ohno 2013), CIE 13.3 Ra and R9, TM-30 Rf and Rg.
//
// The device's 671-point grid is interpolated to the whole nanometres of
// 360..780 once and every method takes its slice of that: each method on
// its own would interpolate the same samples again (three times in all).
#include <optional>
#include <span>

namespace series {

// Below this illuminance a spectrum is noise: its colour is not computed.
inline constexpr double kDarkLx = 1.0;

struct Figures {
    std::optional<double> illuminance_lx;
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> u_prime;
    std::optional<double> v_prime;
    std::optional<double> cct_k;
    std::optional<double> duv;
    std::optional<double> ra;
    std::optional<double> r9;
    std::optional<double> rf;
    std::optional<double> rg;
};

// `values` in mW/m²/nm. A figure the method cannot give (a dark spectrum's
// colour, a CCT beyond the reference's range) is absent, never NaN.
Figures evaluate(std::span<const double> nm, std::span<const double> values);

// Each method on the spectrum as it came, each interpolating it itself: the
// way the figures were taken before, kept as the yardstick of the tests and
// the benchmark.
Figures evaluate_separately(std::span<const double> nm, std::span<const double> values);

}  // namespace series
