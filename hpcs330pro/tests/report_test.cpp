/*
 * Checks the text the console command produces: summary lines, metric numbers, the CSV, the JSON
 * and the choice of output folder. A record is made by decoding a synthetic frame, so its values
 * have already been through the decoder's rounding, while the CSV test fills one by hand to reach
 * values at the edges. Expected strings are written out in full, because spacing and number format
 * are part of the result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "hpcs330pro/frame_builder.hpp"
#include "hpcs330pro/hpcs330pro.hpp"
#include "hpcs330pro_cli/measurement_command.hpp"

namespace hpcs::cli {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Only the metrics the tests read are set by name. The others keep their synthetic values, such as
// the 0.0 shown for integ_ms.
Measurement sample_record() {
    FrameFields fields = synthetic_fields();
    fields.name = "HPCS330Pro";
    fields.metrics[metric_index("lux")] = 512.5F;
    fields.metrics[metric_index("fc")] = 47.6F;
    fields.metrics[metric_index("cct")] = 4512.0F;
    fields.metrics[metric_index("duv")] = 0.0000123F;
    fields.metrics[metric_index("eml_ratio")] = 0.75F;
    fields.metrics[metric_index("ssi")] = std::numeric_limits<float>::quiet_NaN();
    return HPCS330Pro::decode(build_frame(fields));
}

TEST(ConsoleReport, SummaryLines) {
    const std::vector<std::string> lines = summary_lines(sample_record());
    // Three heading lines, then 16 chosen metrics out of the whole table.
    ASSERT_EQ(lines.size(), 3U + 16U);
    EXPECT_EQ(lines[0], "прибор     : HPCS330Pro  прошивка 2008");
    EXPECT_EQ(lines[1], "спектр     : 380-1000 нм (671 тчк, спецификация 380-1000)");
    // synthetic peak: index 80 -> 454.03 nm, 100.0 mW/m²/nm
    EXPECT_EQ(lines[2], "пик        : 454 нм @ 100.0 мВт/м²/нм");
    EXPECT_EQ(lines[3], "  lux          = 512.5");
    EXPECT_EQ(lines[4], "  fc           = 47.6");
    EXPECT_EQ(lines[5], "  cct          = 4512.0");
    EXPECT_EQ(lines[6], "  duv          = 1e-05");  // 0.0000123 rounded to 5 decimals
    EXPECT_EQ(lines[12], "  eml_ratio    = 0.75");
    EXPECT_EQ(lines[17], "  ssi          = nan");
    EXPECT_EQ(lines[18], "  integ_ms     = 0.0");
}

TEST(ConsoleReport, MetricNumberFormat) {
    // Whole numbers keep their .0, and the exponent form appears at 1e16 and at 1e-05 but not yet
    // at 0.0001. The sign of a NaN is dropped, while that of an infinity stays.
    const std::pair<double, const char*> cases[] = {
        {4512.0, "4512.0"}, {0.1, "0.1"},        {1e-05, "1e-05"}, {0.0001, "0.0001"},
        {1e16, "1e+16"},    {-2.5, "-2.5"},      {kNaN, "nan"},    {-kNaN, "nan"},
        {INFINITY, "inf"},  {-INFINITY, "-inf"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(format_metric(value), text) << value;
    }
}

TEST(ConsoleReport, SpectrumCsvLines) {
    Measurement m;
    m.spectrum_nm = {380.0, 380.5, 381.5, 999.999};
    // Intensities are written with six significant digits, so 1234567 becomes 1.23457e+06.
    m.spectrum_mw_m2_nm = {123.456789, 0.00001, -kNaN, 1234567.0};
    // whole nm with ties to even: 380.5 -> 380, 381.5 -> 382
    EXPECT_EQ(spectrum_csv(m),
              "wavelength_nm,intensity_mW_m2_nm\n"
              "380,123.457\n"
              "380,1e-05\n"
              "382,nan\n"
              "1000,1.23457e+06\n");
}

TEST(ConsoleReport, MeasurementJsonIsIndentedWithNanTokens) {
    const std::string text = measurement_json(sample_record());
    EXPECT_EQ(text.rfind("{\n  \"device\": \"HPCS330Pro\",\n  \"fw_version\": 2008,\n", 0), 0U);
    // Every array element takes its own line, even in this two-number range.
    EXPECT_NE(text.find("\n  \"specified_range_nm\": [\n    380,\n    1000\n  ],\n"),
              std::string::npos);
    EXPECT_NE(text.find("\n    \"ssi\": NaN,\n"), std::string::npos);
    EXPECT_NE(text.find("\n    \"verified_keys\": [\n      \"lux\",\n"), std::string::npos);
    // The text ends at the brace, without a newline.
    EXPECT_EQ(text.back(), '}');
}

}  // namespace
}  // namespace hpcs::cli

namespace hpcs::cli {
namespace {

// A program folder under /usr, /bin or /sbin is replaced by the working directory, and another one
// is used as it is. The match is on whole path parts from the root, so /usrlocal/bin and
// /home/usr/bin do not count. Normalising serves only the comparison: the path returned keeps its
// "..".
TEST(ConsoleOutput, FolderBesideTheProgramUnlessItWasInstalledWithTheSystem) {
    const std::filesystem::path work = "/home/op/bench";
    const struct {
        const char* program_dir;
        const char* expected;
    } cases[] = {
        {"/home/op/tools", "/home/op/tools"},
        {"/opt/hpcs", "/opt/hpcs"},
        {"/usr/bin", "/home/op/bench"},
        {"/usr/local/bin", "/home/op/bench"},
        {"/bin", "/home/op/bench"},
        {"/sbin/", "/home/op/bench"},
        {"/usr/../home/op", "/usr/../home/op"},  // not under /usr once normalised
        {"/usrlocal/bin", "/usrlocal/bin"},
        {"/home/usr/bin", "/home/usr/bin"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(output_base(c.program_dir, work), std::filesystem::path(c.expected))
            << c.program_dir;
}

}  // namespace
}  // namespace hpcs::cli
