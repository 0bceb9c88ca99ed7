#include "hpcs330pro/frame_builder.hpp"

#include <cmath>
#include <stdexcept>

#include "byte_order.hpp"

namespace hpcs {

Bytes build_frame(const FrameFields& fields) {
    constexpr std::size_t kNameSize = 10;
    if (fields.name.size() > kNameSize) {
        throw std::invalid_argument("frame name longer than 10 bytes");
    }
    const std::size_t width = SPEC_OFF + 4 * fields.spectrum.size() + fields.tail_padding + 8;
    Bytes frame(width, 0);
    frame[0] = 0x8C;
    frame[1] = 0x13;
    const std::size_t payload = width - 4;
    frame[2] = static_cast<std::uint8_t>(payload >> 8U);
    frame[3] = static_cast<std::uint8_t>(payload);
    for (std::size_t i = 0; i < fields.name.size(); ++i) {
        frame[4 + i] = static_cast<std::uint8_t>(fields.name[i]);
    }
    frame[14] = static_cast<std::uint8_t>(fields.fw_version);
    frame[15] = static_cast<std::uint8_t>(fields.fw_version >> 8U);
    for (std::size_t i = 0; i < METRICS.size(); ++i) {
        detail::store_f32_le(&frame[METRICS[i].offset], fields.metrics[i]);
    }
    for (std::size_t i = 0; i < fields.spectrum.size(); ++i) {
        detail::store_f32_le(&frame[SPEC_OFF + 4 * i], fields.spectrum[i]);
    }
    detail::store_f32_le(&frame[width - 8], fields.start_nm);
    detail::store_f32_le(&frame[width - 4], fields.end_nm);
    return frame;
}

FrameFields synthetic_fields() {
    constexpr std::size_t kPoints = 671;  // HPCS-330Pro: 380..1000 nm
    constexpr double kPeakIndex = 80.0;
    FrameFields fields;
    fields.spectrum.resize(kPoints);
    for (std::size_t i = 0; i < kPoints; ++i) {
        const double d = (static_cast<double>(i) - kPeakIndex) / 20.0;
        fields.spectrum[i] = static_cast<float>(100.0 * std::exp(-0.5 * d * d));
    }
    fields.metrics[metric_index("lux")] = 500.0F;
    fields.metrics[metric_index("cct")] = 4000.0F;
    return fields;
}

}  // namespace hpcs
