/*
 * Builds frames from chosen field values, decodes them and compares the record with numbers worked
 * out by hand. The tests cover the wavelength grid, rejected frames, the device name, the peak,
 * rounding and the metric table, and end with the JSON form of a record. Most start from a flat
 * spectrum of 1.0 and change only the fields under test, so a failure points at one rule. Error
 * cases go through a helper that turns the exception into its message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "hpcs330pro/frame_builder.hpp"
#include "hpcs330pro/hpcs330pro.hpp"

namespace hpcs {
namespace {

// NaN compares unequal to itself, so the tests check for it with std::isnan and not with
// EXPECT_EQ.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The point count is set through the spectrum's length, and start and end go into the trailer. The
// other fields keep their FrameFields defaults.
FrameFields flat_fields(std::size_t points, float start, float end) {
    FrameFields fields;
    fields.spectrum.assign(points, 1.0F);
    fields.start_nm = start;
    fields.end_nm = end;
    return fields;
}

// Only IoError is caught. Another exception type leaves the helper and fails the test, and a frame
// that decodes gives the marker text "no error".
std::string decode_error(const Bytes& frame) {
    try {
        (void)HPCS330Pro::decode(frame);
    } catch (const IoError& e) {
        return e.what();
    }
    return "no error";
}

// One frame and the grid expected from it. A frame takes 396 bytes besides its four-byte points:
// 396 + 4 x 671 = 3080, 396 + 4 x 609 = 2832, and 404 for two points.
struct GridCase {
    const char* label;
    std::size_t points;
    std::size_t padding;
    float start;
    float end;
    std::size_t frame_size;
    // Grid wavelengths are rounded to three decimals: 380 + 620/670 = 380.92537... becomes
    // 380.925.
    double second_nm;
    double last_nm;
    // Start wavelength cut to a whole number, so -5.5 gives -5.
    std::int64_t range_low;
};

class GridTest : public ::testing::TestWithParam<GridCase> {};

TEST_P(GridTest, WavelengthGridComesFromTheTrailer) {
    const GridCase& c = GetParam();
    FrameFields fields = flat_fields(c.points, c.start, c.end);
    fields.tail_padding = c.padding;
    const Bytes frame = build_frame(fields);
    ASSERT_EQ(frame.size(), c.frame_size);

    const Measurement m = HPCS330Pro::decode(frame);
    EXPECT_EQ(m.points, static_cast<int>(c.points));
    // These asserts guard the front, [1] and back accesses below, which would be undefined on an
    // empty or shorter list.
    ASSERT_EQ(m.spectrum_nm.size(), c.points);
    ASSERT_EQ(m.spectrum_mw_m2_nm.size(), c.points);
    EXPECT_EQ(m.start_wave_nm, static_cast<double>(c.start));
    EXPECT_EQ(m.spectrum_nm.front(), static_cast<double>(c.start));
    EXPECT_EQ(m.spectrum_nm[1], c.second_nm);
    EXPECT_EQ(m.spectrum_nm.back(), c.last_nm);
    // The record's end is the last grid point, not the trailer's value. With an end of NaN, 380 or
    // 300 the 1 nm grid runs to 380 + 670 = 1050.
    EXPECT_EQ(m.end_wave_nm, c.last_nm);
    EXPECT_EQ(m.specified_range_nm[0], c.range_low);
    // The upper limit is 1000 in every case, also where the grid ends at 450 or 1050.
    EXPECT_EQ(m.specified_range_nm[1], 1000);
}

// GoogleTest puts the label into the test name, so labels must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Frames, GridTest,
    ::testing::Values(
        // HPCS-330Pro: step 620/670 nm.
        GridCase{"pro", 671, 0, 380.0F, 1000.0F, 3080, 380.925, 1000.0, 380},
        // HPCS-330UV: step 220/608 nm.
        GridCase{"uv", 609, 0, 230.0F, 450.0F, 2832, 230.362, 450.0, 230},
        // One stray byte before the trailer: wavelengths read one byte further on.
        GridCase{"pro_3081", 671, 1, 380.0F, 1000.0F, 3081, 380.925, 1000.0, 380},
        // The smallest frame: two points.
        GridCase{"two_points", 2, 0, 400.0F, 500.0F, 404, 500.0, 500.0, 400},
        // End not a number, equal to or below the start: a 1 nm grid.
        GridCase{"end_nan", 671, 0, 380.0F, kNaN, 3080, 381.0, 1050.0, 380},
        GridCase{"end_equal", 671, 0, 380.0F, 380.0F, 3080, 381.0, 1050.0, 380},
        GridCase{"end_below", 671, 0, 380.0F, 300.0F, 3080, 381.0, 1050.0, 380},
        // A fractional negative start truncates toward zero.
        GridCase{"negative_start", 2, 0, -5.5F, 10.0F, 404, 10.0, 10.0, -5}),
    [](const ::testing::TestParamInfo<GridCase>& p) { return std::string(p.param.label); });

TEST(Decode, ShortFramesAreRejectedBeforeReading) {
    // 403 is one byte below the smallest frame, 396 + 2 x 4 = 404.
    for (std::size_t size : {0U, 1U, 100U, 403U}) {
        EXPECT_EQ(decode_error(Bytes(size, 0xFF)),
                  "кадр слишком короткий для спектра: " + std::to_string(size) + " Б");
    }
}

TEST(Decode, StartWavelengthThatIsNoWholeNumberFails) {
    // None of these fits a 64-bit integer: two are not finite and -1e30 is far out of range. The
    // wording of the message is left open, but it must not be empty.
    for (float start : {kNaN, std::numeric_limits<float>::infinity(), -1e30F}) {
        const std::string message = decode_error(build_frame(flat_fields(671, start, 1000.0F)));
        EXPECT_NE(message, "no error") << start;
        EXPECT_FALSE(message.empty());
    }
}

// The name is cut only at its end. The explicit lengths 10 and 3 are needed because a std::string
// made from a bare literal stops at the first NUL.
TEST(Decode, DeviceNameIsLatin1WithTrailingNulsRemoved) {
    struct Case {
        std::string field;
        std::string expected;
    };
    const Case cases[] = {
        {"HPCS330Pro", "HPCS330Pro"},
        {std::string("HPCS\0\0\0\0\0\0", 10), "HPCS"},
        {"AB  ", "AB  "},                                  // spaces stay
        {std::string("A\0B", 3), std::string("A\0B", 3)},  // inner NUL stays
        {"Spektr\xE9", "Spektr\xC3\xA9"},                  // Latin-1 é as UTF-8
        {"", ""},
    };
    for (const Case& c : cases) {
        FrameFields fields = flat_fields(671, 380.0F, 1000.0F);
        fields.name = c.field;
        EXPECT_EQ(HPCS330Pro::decode(build_frame(fields)).device, c.expected);
    }
}

TEST(Decode, PeakIsTheFirstLargestValueBeforeRounding) {
    // The same fields are changed step by step below, so each later decode still holds the earlier
    // changes.
    FrameFields fields = flat_fields(671, 380.0F, 1000.0F);
    fields.spectrum[10] = 5.0F;
    fields.spectrum[20] = 5.0F;       // equal maximum further on: the lower index wins
    fields.spectrum[2] = 4.9999995F;  // earlier, rounds to 5.0 but is smaller
    Measurement m = HPCS330Pro::decode(build_frame(fields));
    // The peak wavelength keeps two decimals, one fewer than the grid.
    EXPECT_EQ(m.peak_nm, 389.25);  // 380 + 10 x 620/670 = 389.2537...
    EXPECT_EQ(m.peak_mw_m2_nm, 5.0);

    fields.spectrum[5] = kNaN;  // a later NaN never becomes the maximum
    m = HPCS330Pro::decode(build_frame(fields));
    EXPECT_EQ(m.peak_nm, 389.25);
    EXPECT_TRUE(std::isnan(m.spectrum_mw_m2_nm[5]));

    // Every comparison with NaN is false, so no later value can replace it and the peak stays at
    // the first wavelength, 380.0.
    fields.spectrum[0] = kNaN;  // at index 0 it stays the running maximum
    m = HPCS330Pro::decode(build_frame(fields));
    EXPECT_EQ(m.peak_nm, 380.0);
    EXPECT_TRUE(std::isnan(m.peak_mw_m2_nm));
}

TEST(Decode, ValuesAreRoundedAsStored) {
    FrameFields fields = flat_fields(671, 380.0F, 1000.0F);
    fields.spectrum[3] = 1.234567F;
    fields.spectrum[4] = 123.45678F;
    fields.fw_version = 2010;
    const Measurement m = HPCS330Pro::decode(build_frame(fields));
    // Five decimals, not a number of significant digits: the next value keeps all of 123.45678,
    // where six digits would leave 123.457.
    EXPECT_EQ(m.spectrum_mw_m2_nm[3], 1.23457);
    EXPECT_EQ(m.spectrum_mw_m2_nm[4], 123.45678);
    EXPECT_EQ(m.spectrum_nm[3], 382.776);  // 380 + 3 x 0.925373...
    EXPECT_EQ(m.fw_version, 2010);
}

TEST(Decode, MetricsFollowTheTableOffsets) {
    FrameFields fields = flat_fields(671, 380.0F, 1000.0F);
    for (std::size_t i = 0; i < kMetricCount; ++i) {
        // Each metric holds its own table index plus 0.25, so a value read from the wrong offset
        // shows which row it came from: 46.25 for eml_ratio means row 46.
        fields.metrics[i] = static_cast<float>(i) + 0.25F;  // exact in float32
    }
    fields.metrics[metric_index("duv")] = 0.0012345678F;
    fields.metrics[metric_index("freq_hz")] = kNaN;
    const Measurement m = HPCS330Pro::decode(build_frame(fields));

    EXPECT_EQ(m.metric("lux"), 0.25);
    EXPECT_EQ(m.metric("cct"), 2.25);
    EXPECT_EQ(m.metric("eml_ratio"), 46.25);
    EXPECT_EQ(m.metric("v_dark_dac"), 81.25);
    // Rounded to five decimals as well.
    EXPECT_EQ(m.metric("duv"), 0.00123);
    // A NaN metric is still present in the record. Only an unknown key gives an empty optional.
    EXPECT_TRUE(std::isnan(*m.metric("freq_hz")));
    EXPECT_FALSE(m.metric("no_such_key").has_value());
}

TEST(Decode, VerifiedKeysLeaveOutTheEightUnconfirmedRows) {
    const auto keys = verified_keys();
    // 74 verified keys and the eight named below make up the 82 rows of the table.
    EXPECT_EQ(keys.size(), 74U);
    EXPECT_EQ(keys.front(), "lux");
    EXPECT_EQ(keys.back(), "v_dark_dac");
    for (std::string_view unverified : {"freq_hz", "flick_pct", "flicker_index", "duty_pct",
                                        "flick_cycle_ms", "ypfd", "ech_a", "ech_b"}) {
        EXPECT_EQ(std::count(keys.begin(), keys.end(), unverified), 0) << unverified;
        // An index below kMetricCount shows that the key is still in the table, although it is
        // left out of the verified list.
        EXPECT_LT(metric_index(unverified), kMetricCount) << unverified;
    }
}

TEST(RecordJson, KeysInRecordOrderWithMetricsThenVerifiedKeys) {
    FrameFields fields = flat_fields(2, 400.0F, 500.0F);
    fields.name = "UV";
    fields.metrics[0] = kNaN;
    const tavrelo::json::Json j = to_json(HPCS330Pro::decode(build_frame(fields)));

    std::vector<std::string> keys;
    for (const auto& item : j.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys,
              (std::vector<std::string>{"device", "fw_version", "start_wave_nm", "end_wave_nm",
                                        "points", "specified_range_nm", "peak_nm", "peak_mw_m2_nm",
                                        "metrics", "spectrum_nm", "spectrum_mw_m2_nm"}));
    const auto& metrics = j.at("metrics");
    // 82 metric values plus the verified_keys list, which comes last in the same object.
    ASSERT_EQ(metrics.size(), 83U);
    EXPECT_EQ(metrics.begin().key(), "lux");
    EXPECT_EQ(std::prev(metrics.end()).key(), "verified_keys");
    EXPECT_EQ(metrics.at("verified_keys").size(), 74U);
    // Whole-number fields must stay integers in the JSON, while a wavelength stays a float even
    // when it is whole, as in 400.0.
    EXPECT_TRUE(j.at("fw_version").is_number_integer());
    EXPECT_TRUE(j.at("specified_range_nm").at(0).is_number_integer());
    EXPECT_TRUE(j.at("start_wave_nm").is_number_float());
    EXPECT_EQ(tavrelo::json::dump_one_line(j.at("spectrum_nm")), "[400.0, 500.0]");
    EXPECT_EQ(tavrelo::json::dump_one_line(metrics.at("lux")), "NaN");
}

}  // namespace
}  // namespace hpcs
