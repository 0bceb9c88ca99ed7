#pragma once
// The agent's entry point: either the self-test, or the application under
// the crash guard.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tavrelo::app {

// What the command line asks for. "--selftest" counts anywhere; Qt's own
// options ("-style fusion", "-platform offscreen", ...) and words that are
// no options pass to Qt; any other option is an error, named in
// `bad_option`.
enum class AgentAction { Run, Selftest, Help, Version, BadOption };
struct AgentCommand {
    AgentAction action = AgentAction::Run;
    std::string bad_option;
};
AgentCommand parse_agent_command_line(int argc, char** argv);
std::string agent_help_text();

// One component check of the self-test: a name and a callable that throws
// when the component cannot initialise.
struct SelftestCheck {
    std::string name;
    std::function<void()> run;
};

// The checks of the built agent, in start-up order.
std::vector<SelftestCheck> default_selftest_checks();

// Runs `checks`; 0 when all passed, 1 at the first failure, after writing
// the report to stderr and to "selftest-fail.log" in the agent home.
int selftest(const std::vector<SelftestCheck>& checks, const std::filesystem::path& agent_home);
int selftest();

// The agent home as the self-test and the crash guard resolve it by
// themselves: TAVRELO_AGENT_HOME when set and not empty, else
// "~/.tavrelo-agent".
std::filesystem::path own_agent_home();

// Builds the Qt application and the main window and runs the event loop.
int app_main(int argc, char** argv);

// Calls `main` under the crash guard: an exception that escapes it writes
// "crash.log" in `agent_home`, prints the report, shows the critical box
// when a display exists, and gives 1. An orderly return passes through.
int run(const std::function<int()>& main, const std::filesystem::path& agent_home);
int run(int argc, char** argv);

// The text of the critical box for `report`.
std::string crash_box_text(const std::string& report);

}  // namespace tavrelo::app
