// Synthetic result frames in the device's own layout.
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "hpcs_emulator/emulator.hpp"

namespace hpcs_emu {
namespace {

static_assert(std::numeric_limits<float>::is_iec559, "frames carry IEEE 754 float32 values");

void put_u16_le(Bytes& out, std::size_t at, std::uint16_t v) {
    out[at] = static_cast<std::uint8_t>(v & 0xFFU);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8U);
}

void put_f32_le(Bytes& out, std::size_t at, float v) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    for (std::size_t i = 0; i < 4; ++i) {
        out[at + i] = static_cast<std::uint8_t>((bits >> (8U * i)) & 0xFFU);
    }
}

double gauss(double w, double centre, double sigma) {
    const double z = (w - centre) / sigma;
    return std::exp(-0.5 * z * z);
}

// A cool-white LED as a bench sees it: a narrow blue pump plus a broad
// phosphor hump, scaled to a peak of about 120 mW/m²/nm.
float white_led(double w) {
    return static_cast<float>(
        120.0 * (0.62 * gauss(w, 452.0, 12.0) + 0.55 * gauss(w, 560.0, 55.0)) / 0.70074);
}

// A 365 nm UV-A LED with a weak visible tail, peak about 80 mW/m²/nm.
float uv_led(double w) {
    return static_cast<float>(80.0 * gauss(w, 365.0, 5.0) + 2.0 * gauss(w, 420.0, 20.0));
}

// Metric rows (index = (offset - 40) / 4) that get a plausible figure; every
// other row carries row + 0.25, so a decoder that mixes rows up shows it.
struct Seed {
    std::size_t row;
    float value;
};
constexpr Seed kWhiteMetrics[] = {
    {0, 512.5F},    // lux
    {1, 47.613F},   // fc = lux / 10.764
    {2, 4512.0F},   // cct
    {3, 0.0021F},   // duv
    {4, 0.3623F},   // x
    {5, 0.3701F},   // y
    {13, 82.4F},    // ra
    {22, 12.5F},    // r9
    {46, 0.6125F},  // eml_ratio
    {78, 125.0F},   // integ_ms
};

FrameContent synthetic(const char* name, std::uint16_t fw, double start, double end, std::size_t n,
                       float (*curve)(double)) {
    FrameContent c;
    c.device_name = name;
    c.fw_version = fw;
    c.start_nm = static_cast<float>(start);
    c.end_nm = static_cast<float>(end);
    c.spectrum.resize(n);
    const double step = (end - start) / static_cast<double>(n - 1);
    for (std::size_t i = 0; i < n; ++i) {
        c.spectrum[i] = curve(start + step * static_cast<double>(i));
    }
    for (std::size_t row = 0; row < kMetricCount; ++row) {
        c.metrics[row] = static_cast<float>(row) + 0.25F;
    }
    for (const Seed& s : kWhiteMetrics) {
        c.metrics[s.row] = s.value;
    }
    return c;
}

}  // namespace

FrameContent default_content(Model model) {
    // Names, firmware and ranges as the two models report them: the 330Pro
    // sends 671 points over 380..1000 nm, the 330UV 609 points over 230..450 nm.
    if (model == Model::UV330) {
        return synthetic("HPCS330UV", 2010, 230.0, 450.0, 609, uv_led);
    }
    return synthetic("HPCS330Pro", 2008, 380.0, 1000.0, 671, white_led);
}

Bytes build_result_frame(const FrameContent& content) {
    if (content.device_name.size() > kNameSize) {
        throw std::invalid_argument("device name longer than 10 bytes: " + content.device_name);
    }
    if (content.tail_padding > 3) {
        throw std::invalid_argument("tail padding above 3 bytes");
    }
    const std::size_t spectrum_bytes = 4 * content.spectrum.size();
    const std::size_t total =
        kSpectrumOffset + spectrum_bytes + content.tail_padding + kTrailerSize;
    const std::size_t payload = total - kHeaderSize;
    if (payload > 0xFFFF) {
        throw std::invalid_argument("payload does not fit the 16-bit length field");
    }
    Bytes out(total, 0);
    out[0] = kSync;
    out[1] = kResult;
    out[2] = static_cast<std::uint8_t>(payload >> 8U);  // length is big-endian, unlike the rest
    out[3] = static_cast<std::uint8_t>(payload & 0xFFU);
    std::memcpy(out.data() + kNameOffset, content.device_name.data(), content.device_name.size());
    put_u16_le(out, kFirmwareOffset, content.fw_version);
    for (std::size_t row = 0; row < kMetricCount; ++row) {
        put_f32_le(out, kMetricsOffset + 4 * row, content.metrics[row]);
    }
    for (std::size_t i = 0; i < content.spectrum.size(); ++i) {
        put_f32_le(out, kSpectrumOffset + 4 * i, content.spectrum[i]);
    }
    put_f32_le(out, total - kTrailerSize, content.start_nm);
    put_f32_le(out, total - kTrailerSize + 4, content.end_nm);
    return out;
}

}  // namespace hpcs_emu
