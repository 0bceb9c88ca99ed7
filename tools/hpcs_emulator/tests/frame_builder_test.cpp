// Result frames must match the device's layout byte for byte: the driver
// decodes whatever the emulator builds.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "hpcs_emulator/emulator.hpp"

namespace hpcs_emu {
namespace {

float f32_at(const Bytes& b, std::size_t at) {
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        bits |= static_cast<std::uint32_t>(b.at(at + i)) << (8U * i);
    }
    return std::bit_cast<float>(bits);
}

struct ModelCase {
    Model model;
    std::size_t frame_size;  // 4 + payload length
    std::uint8_t len_hi, len_lo;
    const char* name;
    std::uint16_t fw;
    std::size_t points;
    float start, end;
};

TEST(FrameBuilder, DefaultFramesHaveTheModelsLayout) {
    const ModelCase cases[] = {
        // 3076 = 0x0C04 payload bytes, 671 points over 380..1000 nm
        {Model::Pro330, 3080, 0x0C, 0x04, "HPCS330Pro", 2008, 671, 380.0F, 1000.0F},
        // 2828 = 0x0B0C payload bytes, 609 points over 230..450 nm
        {Model::UV330, 2832, 0x0B, 0x0C, "HPCS330UV", 2010, 609, 230.0F, 450.0F},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FrameContent content = default_content(c.model);
        ASSERT_EQ(content.spectrum.size(), c.points);
        const Bytes f = build_result_frame(content);
        ASSERT_EQ(f.size(), c.frame_size);
        // Header: sync, result command, payload length big-endian.
        EXPECT_EQ(f[0], 0x8C);
        EXPECT_EQ(f[1], 0x13);
        EXPECT_EQ(f[2], c.len_hi);
        EXPECT_EQ(f[3], c.len_lo);
        // Name: 10 bytes from offset 4, NUL-padded.
        char name[11] = {};
        std::memcpy(name, f.data() + 4, 10);
        EXPECT_STREQ(name, c.name);
        // Firmware: u16 little-endian at 14.
        EXPECT_EQ(f[14] | (f[15] << 8), c.fw);
        // Reserved ranges 16..39 and 368..387 stay zero.
        for (std::size_t i = 16; i < 40; ++i)
            EXPECT_EQ(f[i], 0) << i;
        for (std::size_t i = 368; i < 388; ++i)
            EXPECT_EQ(f[i], 0) << i;
        // Spectrum from 388, wavelengths in the last 8 bytes.
        EXPECT_EQ(f32_at(f, 388), content.spectrum.front());
        EXPECT_EQ(f32_at(f, 388 + 4 * (c.points - 1)), content.spectrum.back());
        EXPECT_EQ(f32_at(f, f.size() - 8), c.start);
        EXPECT_EQ(f32_at(f, f.size() - 4), c.end);
    }
}

TEST(FrameBuilder, MetricRowsSitAtTheirOffsets) {
    const Bytes f = build_result_frame(default_content(Model::Pro330));
    EXPECT_FLOAT_EQ(f32_at(f, 40), 512.5F);    // lux, first row
    EXPECT_FLOAT_EQ(f32_at(f, 48), 4512.0F);   // cct
    EXPECT_FLOAT_EQ(f32_at(f, 92), 82.4F);     // ra
    EXPECT_FLOAT_EQ(f32_at(f, 224), 0.6125F);  // eml_ratio
    EXPECT_FLOAT_EQ(f32_at(f, 364), 81.25F);   // v_dark_dac, last row: row 81 + 0.25
}

TEST(FrameBuilder, TailPaddingMovesOnlyTheWavelengths) {
    FrameContent c = default_content(Model::Pro330);
    c.tail_padding = 1;
    const Bytes f = build_result_frame(c);
    ASSERT_EQ(f.size(), 3081U);
    EXPECT_EQ((f[2] << 8) | f[3], 3077);
    EXPECT_EQ(f[3072], 0);  // the padding byte after the last point
    EXPECT_EQ(f32_at(f, 3073), 380.0F);
    EXPECT_EQ(f32_at(f, 3077), 1000.0F);
}

TEST(FrameBuilder, ShortNameIsPaddedAndNanSurvives) {
    FrameContent c = default_content(Model::Pro330);
    c.device_name = "HPCS";
    c.metrics[0] = std::nanf("");
    c.end_nm = std::nanf("");
    const Bytes f = build_result_frame(c);
    EXPECT_EQ(std::memcmp(f.data() + 4, "HPCS\0\0\0\0\0\0", 10), 0);
    EXPECT_TRUE(std::isnan(f32_at(f, 40)));
    EXPECT_TRUE(std::isnan(f32_at(f, f.size() - 4)));
}

TEST(FrameBuilder, RejectsWhatTheLayoutCannotHold) {
    FrameContent long_name = default_content(Model::Pro330);
    long_name.device_name = "HPCS330Pro+";
    FrameContent padding = default_content(Model::Pro330);
    padding.tail_padding = 4;
    FrameContent huge = default_content(Model::Pro330);
    huge.spectrum.resize(20000);
    for (const auto* c : {&long_name, &padding, &huge}) {
        EXPECT_THROW(build_result_frame(*c), std::invalid_argument);
    }
}

}  // namespace
}  // namespace hpcs_emu
