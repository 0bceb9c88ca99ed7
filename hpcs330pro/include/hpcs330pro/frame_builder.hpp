#pragma once
// Builds result frames in the device's layout, for the self-check, tests and
// benchmarks: the inverse of decode for well-formed content.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hpcs330pro/measurement.hpp"
#include "hpcs330pro/metrics_table.hpp"

namespace hpcs {

struct FrameFields {
    std::string name = "HPCS330Pro";  // raw name bytes, at most 10 (NUL-padded)
    std::uint16_t fw_version = 2008;
    std::array<float, kMetricCount> metrics{};  // METRICS order
    std::vector<float> spectrum;                // mW/m²/nm, shortest wavelength first
    float start_nm = 380.0F;
    float end_nm = 1000.0F;
    std::size_t tail_padding = 0;  // unread bytes between spectrum and wavelengths
};

// 396 + 4 n + padding bytes: header 8C 13 with the payload length (low 16
// bits, big-endian), then the fields at their offsets. Throws
// std::invalid_argument for a name longer than 10 bytes.
Bytes build_frame(const FrameFields& fields);

// An HPCS-330Pro-like frame content: firmware 2008, 671 points from 380 to
// 1000 nm with one peak at index 80 (454.03 nm), lux 500 and cct 4000.
FrameFields synthetic_fields();

}  // namespace hpcs
