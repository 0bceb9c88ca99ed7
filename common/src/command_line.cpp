/*
 * Gives programs their shared command-line basics: UTF-8 arguments without the program name,
 * untranslated output, recognition of the standard options, and ready texts for the version and
 * for unknown options. The text functions only return strings, so printing and exiting stay with
 * the caller.
 */
#include "tavrelo/command_line.hpp"

#ifndef TAVRELO_PROJECT_VERSION
#error "the build must define TAVRELO_PROJECT_VERSION"
#endif

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#endif

namespace tavrelo::cli {

// Binary mode stops Windows from turning each \n into \r\n, and the UTF-8 code page lets the
// console show the Cyrillic texts below.
void use_plain_streams() {
#ifdef _WIN32
    (void)::_setmode(::_fileno(stdout), _O_BINARY);
    (void)::_setmode(::_fileno(stderr), _O_BINARY);
    (void)::SetConsoleOutputCP(CP_UTF8);
#endif
}

std::vector<std::string> arguments(int argc, char** argv) {
#ifdef _WIN32
    int count = 0;
    // Taken from the UTF-16 command line, since argv may have lost characters to the ANSI code
    // page; if the split fails, argv is used.
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide != nullptr) {
        std::vector<std::string> args;
        for (int i = 1; i < count; ++i) {
            const int size =
                ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
            // The size counts the terminating zero. A failed conversion reports 0, and the minimum
            // of 1 keeps the resize below from underflowing.
            std::string arg(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
            ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), size, nullptr, nullptr);
            arg.resize(arg.size() - 1);  // the terminating zero
            args.push_back(std::move(arg));
        }
        ::LocalFree(wide);
        return args;
    }
#endif
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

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

// A lone "-" does not count as an option.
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
