// tavrelo-agent [--selftest] [--help] [--version] [Qt options...]
#include <iostream>

#include "tavrelo/app/startup.hpp"
#include "tavrelo/command_line.hpp"

// Help, version and a bad option are answered here, before any QApplication is created, so they
// need no display.
int main(int argc, char** argv) {
    using tavrelo::app::AgentAction;
    constexpr const char* kProgram = "tavrelo-agent";
    const tavrelo::app::AgentCommand command = tavrelo::app::parse_agent_command_line(argc, argv);
    switch (command.action) {
        case AgentAction::Help:
            std::cout << tavrelo::app::agent_help_text();
            return 0;
        case AgentAction::Version:
            std::cout << tavrelo::cli::version_text(kProgram);
            return 0;
        case AgentAction::BadOption:
            std::cerr << tavrelo::cli::unknown_option_text(kProgram, command.bad_option);
            return tavrelo::cli::kExitUsage;
        case AgentAction::Selftest:
            // Returns without entering run(), so the crash guard is not installed; selftest()
            // catches what its checks throw and gives the exit code itself.
            return tavrelo::app::selftest();
        case AgentAction::Run:
            break;
    }
    return tavrelo::app::run(argc, argv);
}
