// tavrelo-series PLAN.json --port PORT [--out DIR]: see command.hpp.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "series_cli/command.hpp"
#include "tavrelo/command_line.hpp"
#include "tavrelo/utf8_text.hpp"

namespace {

constexpr const char* kProgram = "tavrelo-series";
// Set by the signal handler and handed on through options.stop; a flag, because a handler may do
// little more than store to a lock-free atomic.
std::atomic<bool> stop_requested{false};

extern "C" void on_interrupt(int) {
    stop_requested = true;
}

bool stderr_is_terminal() {
#ifdef _WIN32
    return ::_isatty(::_fileno(stderr)) != 0;
#else
    return ::isatty(STDERR_FILENO) != 0;
#endif
}

// Prints the reason and returns the exit code, so that main can refuse with a single return.
int usage(const char* why) {
    std::cerr << kProgram << ": " << why << "\nСправка: " << kProgram << " --help\n";
    return series::cli::kExitRefused;
}

}  // namespace

int main(int argc, char** argv) {
    tavrelo::cli::use_plain_streams();
    const std::vector<std::string> args = tavrelo::cli::arguments(argc, argv);
    series::cli::CommandOptions options;
    bool have_plan = false;
    // Arguments are judged from left to right and the first one that ends the program wins: a help
    // option after an unknown option is not reached.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (const auto standard = tavrelo::cli::standard_option(arg)) {
            std::cout << (*standard == tavrelo::cli::StandardOption::Help
                              ? std::string(series::cli::kHelp)
                              : tavrelo::cli::version_text(kProgram));
            return 0;
        }
        // The next argument is taken as the value whatever it looks like, and ++i keeps the loop
        // from reading it as the plan.
        if (arg == "--port" || arg == "--out") {
            if (i + 1 >= args.size())
                return usage((arg + ": нет значения").c_str());
            if (arg == "--port")
                options.port = args[++i];
            else
                options.out = tavrelo::path_from_text(args[++i]);
            continue;
        }
        // rfind with position 0 matches only at the start; the prefix has 7 characters, so
        // "--port=sim" gives "sim". An empty value is refused below as a missing port.
        if (arg.rfind("--port=", 0) == 0) {
            options.port = arg.substr(7);
            continue;
        }
        if (arg.rfind("--out=", 0) == 0) {
            options.out = tavrelo::path_from_text(arg.substr(6));
            continue;
        }
        // Must come after the options handled above, or they could be refused as unknown.
        if (tavrelo::cli::looks_like_option(arg)) {
            std::cerr << tavrelo::cli::unknown_option_text(kProgram, arg);
            return tavrelo::cli::kExitUsage;
        }
        if (have_plan)
            return usage(("лишний аргумент «" + arg + "»").c_str());
        options.plan = tavrelo::path_from_text(arg);
        have_plan = true;
    }
    if (!have_plan)
        return usage("не задан файл плана");
    if (options.port.empty())
        return usage("не задан порт спектрометра (--port ПОРТ или --port sim)");
    options.terminal = stderr_is_terminal();
    options.stop = &stop_requested;
    // Installed only once the arguments are accepted, just before the run that is given the flag.
    std::signal(SIGINT, on_interrupt);
#ifdef SIGTERM
    std::signal(SIGTERM, on_interrupt);
#endif
    return series::cli::run_series_command(options, std::cout, std::cerr);
}
