/*
 * Checks how the agent starts and fails: argv turned into an action, the self-test runner, and the
 * guard `run` around the main function. The self-test and guard tests pass in lambdas that return
 * or throw, then compare the exit code with the log left in the scratch `home`. The case that ends
 * in std::terminate runs in a child process, because it kills the process it happens in. The crash
 * box test works on strings alone.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <stdexcept>

#include "tavrelo/app/failure_report.hpp"
#include "tavrelo/app/startup.hpp"
#include "tavrelo/command_line.hpp"
#include "tavrelo/config/config.hpp"
#include "test_home.hpp"

namespace tavrelo::app {
namespace {

using testing::TempHome;

// Kept out of line so that the throw happens in a frame of its own, below the lambda that the
// guard calls.
[[gnu::noinline, noreturn]] void throw_from_deep_inside() {
    throw std::runtime_error("не удалось построить окно");
}

TEST(AgentCommandLine, SelftestAnywhereQtOptionsPassAndOthersAreRefused) {
    // `bad` is the argument expected back in bad_option, whole: "--selftest=1" is refused with its
    // value attached. It is empty for each accepted line.
    const struct {
        std::vector<const char*> args;
        AgentAction action;
        std::string bad;
    } cases[] = {
        {{"agent"}, AgentAction::Run, ""},
        {{"agent", "--selftest"}, AgentAction::Selftest, ""},
        {{"agent", "-style", "fusion", "--selftest", "x"}, AgentAction::Selftest, ""},
        {{"--selftest"}, AgentAction::Run, ""},  // argv[0] is the program, never an option
        {{"agent", "-platform", "offscreen", "--qwindowgeometry=800x600", "-reverse"},
         AgentAction::Run, ""},
        {{"agent", "-style", "--selftest"}, AgentAction::Run, ""},  // the style's name
        {{"agent", "--selftest", "--version"}, AgentAction::Version, ""},
        {{"agent", "-h", "--selftest"}, AgentAction::Help, ""},
        {{"agent", "--selftest=1"}, AgentAction::BadOption, "--selftest=1"},
        {{"agent", "--frobnicate"}, AgentAction::BadOption, "--frobnicate"},
        {{"agent", "-x"}, AgentAction::BadOption, "-x"},
        {{"agent", "-style"}, AgentAction::BadOption, "-style"},  // no value
    };
    for (const auto& c : cases) {
        // No null pointer is appended after the last argument, so the parser has to stop at argc.
        std::vector<char*> argv;
        for (const char* a : c.args)
            argv.push_back(const_cast<char*>(a));
        const AgentCommand command =
            parse_agent_command_line(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(command.action, c.action) << c.args.back();
        EXPECT_EQ(command.bad_option, c.bad) << c.args.back();
    }
}

TEST(AgentCommandLine, TheWindowAndTheCommandsNameTheSameRelease) {
    EXPECT_EQ(std::string_view(config::APP_VERSION), cli::project_version());
}

using Selftest = TempHome;

TEST_F(Selftest, PassingChecksGiveZeroAndKeepAnEarlierFailureLog) {
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // selftest() runs.
    std::ofstream(home / "selftest-fail.log") << "earlier";
    int ran = 0;
    EXPECT_EQ(selftest({{"a", [&] { ++ran; }}, {"b", [&] { ++ran; }}}, home), 0);
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(read("selftest-fail.log"), "earlier");
}

// The middle of three checks throws, so the run must return 1 without reaching the third. The log
// must name the failed check as well as the exception.
TEST_F(Selftest, FirstFailureEndsItWithTheReportInTheLog) {
    bool later_ran = false;
    const int code = selftest(
        {{"ok", [] {}},
         {"light-calculation library", [] { throw std::runtime_error("таблица повреждена"); }},
         {"later", [&] { later_ran = true; }}},
        home);
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(later_ran);
    const std::string log = read("selftest-fail.log");
    EXPECT_NE(log.find("light-calculation library"), std::string::npos);
    EXPECT_NE(log.find("std::runtime_error: таблица повреждена\n"), std::string::npos);
    EXPECT_EQ(log.back(), '\n');

    // An int has no what(), so the report falls back on the name of the thrown type.
    EXPECT_EQ(selftest({{"other", [] { throw 7; }}}, home), 1);
    EXPECT_EQ(read("selftest-fail.log").find("таблица"), std::string::npos)
        << "replaced by the new report";
    EXPECT_NE(read("selftest-fail.log").find("unknown exception of type int"), std::string::npos);
}

TEST_F(Selftest, HomeThatCannotBeCreatedStillGivesOne) {
    // A regular file stands where a parent directory would be needed, so home/file/home cannot be
    // created. The failed check must still give 1, with no second exception escaping from the log
    // writing.
    std::ofstream(home / "file") << "x";
    EXPECT_EQ(selftest({{"broken", [] { throw std::logic_error("x"); }}}, home / "file" / "home"),
              1);
}

// Runs the real default checks, so it depends on what the built agent needs being present where
// the tests run.
TEST_F(Selftest, TheBuiltAgentPasses) {
    EXPECT_EQ(selftest(default_selftest_checks(), home), 0);
}

using CrashGuard = TempHome;

TEST_F(CrashGuard, OrderlyExitPassesThrough) {
    // 3 is neither success nor the guard's own failure code 1, so it can only have come from the
    // lambda.
    EXPECT_EQ(run([] { return 3; }, home), 3);
    EXPECT_FALSE(std::filesystem::exists(home / "crash.log"));
}

TEST_F(CrashGuard, EscapingExceptionWritesCrashLogWithStampAndTrace) {
    EXPECT_EQ(run([]() -> int { throw_from_deep_inside(); }, home), 1);
    const std::string log = read("crash.log");
    EXPECT_TRUE(std::regex_search(
        log, std::regex("^TAVRELO Vadozu crash \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\n")))
        << log;
    // The newlines on both sides require the type and message to fill a line of their own.
    EXPECT_NE(log.find("\nstd::runtime_error: не удалось построить окно\n"), std::string::npos);
#ifdef __GLIBC__
    // The trace is the one of the throw (below it: the guard that called
    // main), not the one of the handler that wrote the report.
    EXPECT_NE(log.find("tavrelo::app::run("), std::string::npos) << log;
    // These names would appear if the trace were taken in the handler, or if the frames above the
    // thrower were not dropped at the throw.
    EXPECT_EQ(log.find("report_current_exception"), std::string::npos) << log;
    EXPECT_EQ(log.find("__wrap___cxa_throw"), std::string::npos) << log;
#endif
    EXPECT_EQ(log.back(), '\n');
}

TEST_F(CrashGuard, AnythingThrownIsCaughtAndASecondCrashReplacesTheFirst) {
    EXPECT_EQ(run([]() -> int { throw std::runtime_error("первый сбой"); }, home), 1);
    EXPECT_EQ(run([]() -> int { throw 42; }, home), 1);
    const std::string log = read("crash.log");
    EXPECT_EQ(log.find("первый сбой"), std::string::npos);
    EXPECT_NE(log.find("unknown exception of type int"), std::string::npos);
}

// What a Qt slot or timer does when it lets an exception out: the unwinder
// meets a noexcept frame and calls std::terminate, past the guard's catch.
[[noreturn]] void throw_from_handler() {
    throw std::logic_error("сбой в обработчике таймера");
}

// The exception cannot leave this frame, so std::terminate runs although run() has a catch further
// out.
void throw_through_noexcept() noexcept {
    throw_from_handler();
}

TEST_F(CrashGuard, AnExceptionThatEndsInTerminateStillLeavesCrashLog) {
    const std::filesystem::path where = home;
    // The statement runs in a child process, which must die of SIGABRT with the message on its
    // standard error. The parent then reads the log the child left in the directory.
    EXPECT_EXIT(run(
                    []() -> int {
                        throw_through_noexcept();
                        return 0;
                    },
                    where),
                ::testing::KilledBySignal(SIGABRT), "сбой в обработчике таймера");
    const std::string log = read("crash.log");
    EXPECT_EQ(log.rfind("TAVRELO Vadozu crash ", 0), 0u) << log;
    EXPECT_NE(log.find("std::logic_error: сбой в обработчике таймера"), std::string::npos) << log;
}

TEST(CrashBox, ShowsTheLastCharactersNotBytes) {
    // The last two characters, "я" and the newline, take three bytes; a cut by bytes would split
    // the letter.
    const std::string report = std::string(2000, 'a') + std::string("я").append("\n");
    std::string long_cyrillic;
    // 1600 letters exceed the limit of 1500 characters by 100. They are 3200 bytes in UTF-8, of
    // which 3000 must remain; a limit counted in bytes would keep only 750 letters.
    for (int i = 0; i < 1600; ++i)
        long_cyrillic += "ж";
    const std::string text = crash_box_text(long_cyrillic);
    EXPECT_EQ(text.rfind("Отправьте этот текст разработчику:\n\n", 0), 0U);
    const std::string tail =
        text.substr(std::string("Отправьте этот текст разработчику:\n\n").size());
    EXPECT_EQ(tail.size(), 1500U * 2) << "1500 two-byte characters";
    EXPECT_EQ(crash_box_text("короткий\n"), "Отправьте этот текст разработчику:\n\nкороткий\n");
    EXPECT_EQ(last_characters(report, 2), "я\n");
}

}  // namespace
}  // namespace tavrelo::app
