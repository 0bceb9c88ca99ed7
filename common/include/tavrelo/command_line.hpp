#pragma once
// What every console program of the project answers in the usual GNU form:
// --help and --version on stdout with status 0, an unknown option as two
// lines on stderr with status 2.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrelo::cli {

inline constexpr int kExitUsage = 2;
// The release of the whole project, as the build names it.
std::string_view project_version();

// "{program} (TAVRELO Vadozu) {version}", then the licence lines.
std::string version_text(std::string_view program);
// "{program}: неизвестный параметр «{option}»", then where help is.
std::string unknown_option_text(std::string_view program, std::string_view option);

// An argument that reads as an option: "-x", "--name", "--name=value"; "-"
// alone (the usual name of standard input) and non-option words are not.
bool looks_like_option(std::string_view arg);

// Windows: stdout and stderr in binary mode, so that what a command prints
// (and a file its output is redirected to) is byte for byte what it prints
// on Linux, with no CR added; and the console shows its UTF-8 text as
// UTF-8. Nothing elsewhere. Call first thing in main.
void use_plain_streams();
// The command's arguments after the program name, as UTF-8 on every system
// (Windows hands main() its ANSI code page, in which a Cyrillic path is
// lost: the wide command line is read instead).
std::vector<std::string> arguments(int argc, char** argv);

enum class StandardOption { Help, Version };
// --help / -h and --version / -V.
std::optional<StandardOption> standard_option(std::string_view arg);

}  // namespace tavrelo::cli
