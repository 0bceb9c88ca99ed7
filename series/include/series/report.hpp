#pragma once
// report.pdf of a series: what was asked and what came of it, the plots,
// and the table of steps.
#include <array>
#include <string>
#include <vector>

#include "series/results.hpp"

namespace series {

std::string report_pdf(const SeriesResult& result);

// A figure as the report and the window's table show it: `decimals`
// after the point, "—" when absent.
std::string figure_text(const std::optional<double>& value, int decimals);

// The table of steps as the report and the window show it: the column
// titles, and one step's cells in their order.
inline constexpr std::array<const char*, 15> kStepColumns = {
    "шаг", "уровень", "E, лк", "±SD", "x",    "y",     "CCT, K", "Duv",
    "Ra",  "R9",      "Rf",    "Rg",  "отн.", "Δu′v′", "флаги"};
std::vector<std::string> step_row(const StepResult& step);

}  // namespace series
