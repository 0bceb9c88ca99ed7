#pragma once
// What the analysis window of a measurement shows, computed on a worker
// without Qt: the light-calculation record (the same as `lightcalc FILE`)
// and the colour figures drawn from it, with what the record leaves out
// (R9, the TM-30 hue shifts).
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "tavrelo/ui/widgets/colour_geometry.hpp"

namespace tavrelo {

struct Analysis {
    colour_views::Point xy;
    colour_views::Point uv1976;
    std::optional<double> cct_k;
    std::optional<double> duv;
    std::optional<double> ra;
    std::optional<double> r9;
    std::optional<double> rf;
    std::optional<double> rg;
    std::optional<double> qa;
    std::optional<double> ssi;
    // Melanopic EDI over illuminance: the melanopic daylight efficacy ratio.
    std::optional<double> melanopic_ratio;
    bool has_tm30 = false;
    std::array<double, colour_views::kHueBins> rf_hj{};
    std::array<double, colour_views::kHueBins> rcs_hj{};  // %
    std::array<double, colour_views::kHueBins> rhs_hj{};
    // The calculation record as one JSON line, as `lightcalc FILE` prints it.
    std::string record_text;
};

// Throws std::runtime_error with the reason when the spectrum cannot be
// evaluated (too short, dark, not finite).
Analysis analyse(const std::vector<double>& nm, const std::vector<double>& values);

// The 1931 chromaticity of a spectrum taken as an emitter; none when dark.
std::optional<colour_views::Point> chromaticity_of(const std::vector<double>& nm,
                                                   const std::vector<double>& values);

}  // namespace tavrelo
