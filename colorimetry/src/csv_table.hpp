#pragma once
// Parser of the tidy CSV tables: a header line, a whole-nanometre first
// column in ascending order, blank cells for missing values.
#include <string_view>

#include "colorimetry/result.hpp"
#include "colorimetry/tables.hpp"

namespace colorimetry {

Result<SpectralTable> parse_csv_table(std::string_view text);

}  // namespace colorimetry
