// The console command end to end, in-process, against the device emulator.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "hpcs330pro/hpcs330pro.hpp"
#include "hpcs330pro_cli/measurement_command.hpp"
#include "hpcs_emulator/emulator.hpp"
#include "test_clock.hpp"

namespace hpcs::cli {
namespace {

namespace fs = std::filesystem;

// Result of one command run. The status starts at -1, which is not the 0 of a success. Standard
// error stays one string, so tests can compare it exactly, final newline included.
struct CommandRun {
    int status = -1;
    std::vector<std::string> out;
    std::string err;
};

// std::getline drops the newline and returns no extra line for a final one. Blank lines in the
// middle survive as "", and empty text gives zero lines, which the asleep case below relies on
// when it expects 0 printed lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Binary mode keeps every byte as stored, which the comparison of frame.bin needs. A file that
// cannot be opened reads as an empty string, so the checks on its content fail rather than this
// helper.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The test name in the path keeps the tests of this suite out of each other's directories.
        dir_ = fs::temp_directory_path() /
               ("hpcs330pro-command-" +
                std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run left behind if it ended before TearDown.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    CommandRun run_command(const std::string& port) {
        std::ostringstream out;
        std::ostringstream err;
        CommandRun r;
        r.status = run_measurement_command({port, dir_, hpcs::testing::test_clock()}, out, err);
        r.out = lines_of(out.str());
        r.err = err.str();
        return r;
    }

    // The command makes this folder itself under the base directory it is given. SetUp must not
    // create it, because the failure test takes its absence as proof that nothing was stored.
    fs::path folder() const { return dir_ / "hpcs_measurement"; }

    fs::path dir_;
};

TEST_F(CommandTest, MeasuresPrintsAndStoresThreeFiles) {
    hpcs_emu::Emulator emulator;
    fs::create_directories(folder());
    // The temporary stream closes at the end of this statement, so the old content is on disk
    // before the command runs. If the command overwrote without truncating, leftover x characters
    // would break the line count and the last-line check below.
    std::ofstream(folder() / "spectrum.csv") << std::string(100000, 'x');  // replaced, not kept

    const CommandRun r = run_command(emulator.slave_path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Port and exposure, a blank line, 19 summary lines, then a blank line and the saved-to line:
    // 24 in all, so the last index is 23. The assert stops the test before the indexing below
    // could run past the end.
    ASSERT_EQ(r.out.size(), 2U + 1U + 19U + 2U);
    EXPECT_EQ(r.out[0], "порт: " + emulator.slave_path());
    EXPECT_EQ(r.out[1], "экспозиция: 100000 мкс (авто)");
    EXPECT_EQ(r.out[2], "");
    // rfind with position 0 can match only at the start of the string, so this is a prefix test.
    EXPECT_EQ(r.out[3].rfind("прибор     : ", 0), 0U);
    EXPECT_EQ(r.out[4], "спектр     : 380-1000 нм (671 тчк, спецификация 380-1000)");
    EXPECT_EQ(r.out[15].rfind("  eml_ratio    = ", 0), 0U);
    EXPECT_EQ(r.out[22], "");
    EXPECT_EQ(r.out[23],
              "сохранено: " + folder().string() + "/ (spectrum.csv, measurement.json, frame.bin)");

    const std::vector<std::string> csv = lines_of(read_all(folder() / "spectrum.csv"));
    // One header line and 671 points.
    ASSERT_EQ(csv.size(), 672U);
    EXPECT_EQ(csv.front(), "wavelength_nm,intensity_mW_m2_nm");
    EXPECT_EQ(csv[1].rfind("380,", 0), 0U);
    EXPECT_EQ(csv.back().rfind("1000,", 0), 0U);

    const std::string frame = read_all(folder() / "frame.bin");
    EXPECT_EQ(Bytes(frame.begin(), frame.end()), emulator.frame());

    const std::string json = read_all(folder() / "measurement.json");
    // The file must equal the formatter's text exactly, so not even a newline may follow the
    // closing brace.
    EXPECT_EQ(json, measurement_json(HPCS330Pro::decode(emulator.frame())));
}

TEST_F(CommandTest, NanMetricShowsAsNanAndIsStoredAsNaN) {
    hpcs_emu::Options options;
    options.nan_metrics = true;
    hpcs_emu::Emulator emulator(options);
    const CommandRun r = run_command(emulator.slave_path());
    ASSERT_EQ(r.status, 0) << r.err;
    // The metrics follow the three heading lines of the summary: 3 + 3 = 6.
    EXPECT_EQ(r.out[6], "  lux          = nan");
    EXPECT_EQ(r.out[15], "  eml_ratio    = nan");
    const std::string json = read_all(folder() / "measurement.json");
    EXPECT_NE(json.find("\n    \"lux\": NaN,\n"), std::string::npos);
}

TEST_F(CommandTest, ShortIntegrationReplyDoesNotStopTheMeasurement) {
    hpcs_emu::Options options;
    // The three bytes after 8C 05 would already read as 100000 in little-endian order (0x0186A0),
    // yet the five-byte reply counts as no answer.
    options.integration_reply = Bytes{0x8C, 0x05, 0xA0, 0x86, 0x01};
    hpcs_emu::Emulator emulator(options);
    const CommandRun r = run_command(emulator.slave_path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out[1], "экспозиция: нет ответа (авто)");
    EXPECT_TRUE(fs::exists(folder() / "frame.bin"));
}

TEST_F(CommandTest, FailuresGoToStderrAndWriteNoFile) {
    struct Case {
        const char* label;
        hpcs_emu::Options options;
        std::string message;
        std::size_t printed_lines;
    };
    hpcs_emu::Options asleep;
    asleep.asleep = true;
    hpcs_emu::Options truncated;
    // The port and exposure lines are already printed when the frame stops at 1000 of 3080 bytes,
    // hence 2 lines. The asleep device fails before the first line.
    truncated.truncate_after = 1000;
    const Case cases[] = {
        {"asleep", asleep,
         "прибор не отвечает на heartbeat — вероятно, уснул или занят приложением телефона. "
         "Разбудите кнопкой и повторите.\n",
         0},
        {"truncated", truncated, "кадр не дочитался: 1000/3080\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        hpcs_emu::Emulator emulator(c.options);
        const CommandRun r = run_command(emulator.slave_path());
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out.size(), c.printed_lines);
        // The folder itself must be missing, not just empty, so it may be created only once the
        // measurement has succeeded.
        EXPECT_FALSE(fs::exists(folder()));
    }
}

}  // namespace
}  // namespace hpcs::cli
