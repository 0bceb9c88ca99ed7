#pragma once
// report.pdf of a series: what was asked and what came of it, the plots,
// and the table of steps.
#include <string>

#include "series/results.hpp"

namespace series {

std::string report_pdf(const SeriesResult& result);

// A figure as the report and the window's table show it: `decimals`
// after the point, "—" when absent.
std::string figure_text(const std::optional<double>& value, int decimals);

}  // namespace series
