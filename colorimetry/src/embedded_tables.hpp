#pragma once
// The CSV text of each table, compiled in from colorimetry/data/.
#include <string_view>

namespace colorimetry::embedded {
std::string_view cie1931_2deg_cmf();
std::string_view cie1964_10deg_cmf();
std::string_view cie_daylight_components();
std::string_view cie_illuminants();
std::string_view cie13_3_tcs();
std::string_view nist_cqs_7_4_vs();
std::string_view ies_tm30_18_ces();
std::string_view ies_tm30_18_ces_5nm();
}  // namespace colorimetry::embedded
