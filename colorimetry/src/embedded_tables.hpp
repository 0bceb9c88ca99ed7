#pragma once
// The CSV text of each table, compiled in from colorimetry/data/.
#include <cstddef>
#include <span>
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

// The CES again, as doubles row by row (see cmake/embed_rows.cmake).
struct TableRows {
    std::span<const double> wavelengths_nm;
    std::size_t samples;
    std::size_t stride;  // samples padded with zeros to the sample sums' multiple
    std::span<const double> values;
};
TableRows ies_tm30_18_ces_rows();
TableRows ies_tm30_18_ces_5nm_rows();
}  // namespace colorimetry::embedded
