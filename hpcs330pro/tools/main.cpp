// hpcs330pro [port]: one measurement with the spectrometer on `port` (or the
// first candidate port), printed and stored beside this program. A first
// argument that starts with "-" is never a port name (/dev/..., COMn): it is
// --help, --version or a mistake.
#include <filesystem>
#include <iostream>
#include <system_error>

#include "hpcs330pro_cli/measurement_command.hpp"
#include "tavrelo/command_line.hpp"

namespace {

constexpr const char* kProgram = "hpcs330pro";
constexpr const char* kHelp =
    "Использование: hpcs330pro [ПОРТ]\n"
    "Один замер спектрометром HPCS-330Pro на ПОРТУ (например /dev/ttyACM0) или на\n"
    "первом найденном порту. Печатает прибор, диапазон, пик и метрики и сохраняет\n"
    "spectrum.csv, measurement.json и frame.bin в папку hpcs_measurement рядом\n"
    "с программой, а у программы, установленной в систему (/usr/bin), — в текущей\n"
    "папке.\n"
    "\n"
    "  -h, --help     показать эту справку и выйти\n"
    "  -V, --version  показать версию и выйти\n"
    "\n"
    "Порт должен быть доступен пользователю: обычно это группа dialout.\n"
    "Код выхода: 0 — замер сохранён, иначе — ошибка (её текст в stderr).\n";

}  // namespace

int main(int argc, char** argv) {
    tavrelo::cli::use_plain_streams();
    if (argc > 1 && tavrelo::cli::looks_like_option(argv[1])) {
        const auto standard = tavrelo::cli::standard_option(argv[1]);
        if (!standard) {
            std::cerr << tavrelo::cli::unknown_option_text(kProgram, argv[1]);
            return tavrelo::cli::kExitUsage;
        }
        std::cout << (*standard == tavrelo::cli::StandardOption::Help
                          ? std::string(kHelp)
                          : tavrelo::cli::version_text(kProgram));
        return 0;
    }
    hpcs::cli::CommandOptions options;
    if (argc > 1) {
        options.port = argv[1];
    }
    std::error_code ec;
    const std::filesystem::path working_dir = std::filesystem::current_path(ec);
    options.program_dir = hpcs::cli::output_base(
        hpcs::cli::program_directory(argc > 0 ? argv[0] : nullptr), ec ? "." : working_dir);
    return hpcs::cli::run_measurement_command(options, std::cout, std::cerr);
}
