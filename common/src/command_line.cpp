#include "tavrelo/command_line.hpp"

#ifndef TAVRELO_PROJECT_VERSION
#error "the build must define TAVRELO_PROJECT_VERSION"
#endif

namespace tavrelo::cli {

std::string_view project_version() {
    return TAVRELO_PROJECT_VERSION;
}

std::string version_text(std::string_view program) {
    return std::string(program) + " (TAVRELO Vadozu) " + std::string(project_version()) +
           "\nЭто программа агента площадки светотехнической лаборатории TAVRELO.\n";
}

std::string unknown_option_text(std::string_view program, std::string_view option) {
    const std::string name(program);
    return name + ": неизвестный параметр «" + std::string(option) + "»\nСправка: " + name +
           " --help\n";
}

bool looks_like_option(std::string_view arg) {
    return arg.size() > 1 && arg.front() == '-';
}

std::optional<StandardOption> standard_option(std::string_view arg) {
    if (arg == "--help" || arg == "-h")
        return StandardOption::Help;
    if (arg == "--version" || arg == "-V")
        return StandardOption::Version;
    return std::nullopt;
}

}  // namespace tavrelo::cli
