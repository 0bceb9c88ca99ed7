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

enum class StandardOption { Help, Version };
// --help / -h and --version / -V.
std::optional<StandardOption> standard_option(std::string_view arg);

}  // namespace tavrelo::cli
