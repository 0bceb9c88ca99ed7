#pragma once
// Constants and wavelength ranges of the calculation.
#include <array>
#include <string_view>

namespace lightcalc {

inline constexpr double K_PHOTOPIC = 683.0;   // lm/W, maximum photopic efficacy (CIE)
inline constexpr double K_SCOTOPIC = 1700.0;  // lm/W, maximum scotopic efficacy (CIE)
inline constexpr double LUX_PER_FC = 10.764;  // lux per foot-candle (1 ft = 0.3048 m)
inline constexpr double K_EDI = 754.0;        // melanopic sum to melanopic EDI (CIE S 026)
inline constexpr double K_EML_S = 832.0;      // melanopic sum to equivalent melanopic lux
inline constexpr double K_BE = 0.989;         // scale of the blue-light weighted irradiance
// Exact SI defining constants (2019 redefinition). `_NA`, `_H`, `_C` in the
// design; the underscore is dropped because `_` + capital is reserved in C++.
inline constexpr double NA = 6.02214076e23;  // Avogadro constant, 1/mol
inline constexpr double H = 6.62607015e-34;  // Planck constant, J·s
inline constexpr double C = 299792458.0;     // speed of light, m/s

// A half-open range lo <= λ < hi, in nm.
struct Range {
    double lo;
    double hi;
};

struct Band {
    std::string_view name;
    Range range;
};

// Kept in this order: uv, b, g, r.
inline constexpr std::array<Band, 4> BANDS = {{
    {"uv", {380.0, 400.0}},
    {"b", {400.0, 500.0}},
    {"g", {500.0, 600.0}},
    {"r", {600.0, 700.0}},
}};
inline constexpr Range FR_RANGE = {700.0, 781.0};  // 780 nm counts as far red
inline constexpr Range IR_E_RANGE = {781.0, 1000.0};
inline constexpr Range IR_Q_RANGE = {780.0, 800.0};  // shares 780 nm with FR_RANGE
inline constexpr Range PAR_RANGE = {400.0, 750.0};

// The closed slices of the input: visible 380..780 nm, full 380..1000 nm.
inline constexpr double VISIBLE_LO = 380.0;
inline constexpr double VISIBLE_HI = 780.0;
inline constexpr double FULL_HI = 1000.0;

// Metrics that only the device reports; published for callers that compare
// records, never read by the library itself.
inline constexpr std::array<std::string_view, 19> DEVICE_ONLY = {
    "bek",        "cli",           "dli",     "duty_pct",
    "ebi",        "ech_a",         "ech_b",   "flick_cycle_ms",
    "flick_pct",  "flicker_index", "freq_hz", "integ_ms",
    "risk_level", "sdcm",          "tlci",    "v_dark",
    "v_dark_dac", "v_peak",        "ypfd",
};

}  // namespace lightcalc
