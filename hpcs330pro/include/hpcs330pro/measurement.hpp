#pragma once
// The decoded measurement record: what `HPCS330Pro::decode` makes of a result
// frame, and what `measure` returns with the raw frame bytes.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tavrelo/json_text.hpp>

#include "hpcs330pro/metrics_table.hpp"

namespace hpcs {

using Bytes = std::vector<std::uint8_t>;

struct Measurement {
    std::string device;          // name field, Latin-1 bytes as UTF-8, trailing NULs removed
    int fw_version = 0;          // firmware version
    double start_wave_nm = 0.0;  // as the device stores it (float32 widened)
    double end_wave_nm = 0.0;    // after the 1 nm-grid fallback
    int points = 0;              // n, the number of spectrum points
    std::array<std::int64_t, 2> specified_range_nm{};  // {trunc(start), 1000}
    double peak_nm = 0.0;                              // rounded to 2 decimals
    double peak_mw_m2_nm = 0.0;                        // rounded to 3 decimals
    std::array<double, kMetricCount> metrics{};        // METRICS order, each rounded to 5 decimals
    std::vector<double> spectrum_nm;                   // each rounded to 3 decimals
    std::vector<double> spectrum_mw_m2_nm;             // each rounded to 5 decimals

    // The metric under `key`, or no value when METRICS has no such row.
    std::optional<double> metric(std::string_view key) const;
};

// The keys of the verified METRICS rows, in table order (74 keys).
std::vector<std::string_view> verified_keys();

// The record as a JSON object with the keys in record order: device,
// fw_version, start_wave_nm, end_wave_nm, points, specified_range_nm,
// peak_nm, peak_mw_m2_nm, metrics (82 keys then verified_keys),
// spectrum_nm, spectrum_mw_m2_nm.
tavrelo::json::Json to_json(const Measurement& record);

// What one measurement yields: the record and the result frame as received
// (with a rebuilt 8C 13 0C 04 header when the device sent none).
struct MeasureResult {
    Measurement record;
    Bytes frame;
};

// Decodes any byte sequence as a result frame (the header is not looked at).
// Throws IoError for a frame shorter than 404 bytes or a start wavelength
// that cannot be turned into a whole number of nm.
Measurement decode_frame(std::span<const std::uint8_t> frame);

}  // namespace hpcs
