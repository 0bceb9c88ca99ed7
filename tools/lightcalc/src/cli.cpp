#include "lightcalc/cli.hpp"

#include <exception>
#include <stdexcept>

#include "lightcalc/compute.hpp"
#include "lightcalc/cross_check.hpp"
#include "lightcalc/error.hpp"
#include "lightcalc/spectrum_file.hpp"
#include "tavrelo/command_line.hpp"
#include "tavrelo/json_text.hpp"

#include "tavrelo/metrics/metrics.hpp"

namespace lightcalc {
namespace {

constexpr const char* kUsage = "использование: lightcalc FILE [--cross-check] [--quick]";

struct Options {
    std::string file;
    bool cross_check = false;
    bool quick = false;
    bool help = false;
    bool version = false;
    std::string unknown_option;
};

Options parse_args(const std::vector<std::string>& args) {
    Options options;
    bool have_file = false;
    for (const std::string& arg : args) {
        if (arg == "--cross-check") {
            options.cross_check = true;
        } else if (arg == "--quick") {
            options.quick = true;
        } else if (const auto standard = tavrelo::cli::standard_option(arg)) {
            options.help = *standard == tavrelo::cli::StandardOption::Help;
            options.version = !options.help;
            return options;
        } else if (tavrelo::cli::looks_like_option(arg)) {
            options.unknown_option = arg;
            return options;
        } else if (have_file) {
            throw std::invalid_argument(kUsage);
        } else {
            options.file = arg;
            have_file = true;
        }
    }
    if (!have_file && !options.help) {
        throw std::invalid_argument(kUsage);
    }
    return options;
}

std::string quick_summary(const SpectrumFile& file) {
    return tavrelo::json::dump_one_line(
        tavrelo::metrics::to_json(tavrelo::metrics::describe(file.nm, file.values)));
}

// A message with a path or a JSON excerpt in it still makes one line.
std::string one_line(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}

}  // namespace

int run_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    try {
        const Options options = parse_args(args);
        if (!options.unknown_option.empty()) {
            err << tavrelo::cli::unknown_option_text("lightcalc", options.unknown_option);
            return kExitError;
        }
        if (options.version) {
            out << tavrelo::cli::version_text("lightcalc");
            return kExitOk;
        }
        if (options.help) {
            out << kUsage << "\n"
                << "Печатает расчётную запись спектра из файла (запись команды hpcs330pro,\n"
                << "файл замера агента или CSV из двух столбцов) одной строкой JSON.\n"
                << "\n"
                << "      --cross-check  сравнить метрики файла с расчётом\n"
                << "      --quick        только пик, CCT и Ra, как в сводке агента\n"
                << "  -h, --help         показать эту справку и выйти\n"
                << "  -V, --version      показать версию и выйти\n"
                << "\n"
                << "Спектр не на целых нанометрах пересчитывается линейной интерполяцией\n"
                << "на сетку 380..1000 нм с шагом 1 нм. Код выхода: 0 — успех, 2 — ошибка.\n";
            return kExitOk;
        }
        const SpectrumFile file = read_spectrum_file(options.file);
        if (options.quick) {
            out << quick_summary(file) << "\n";
            return kExitOk;
        }
        const PreparedSpectrum spectrum = prepare_for_compute(file.nm, file.values);
        Record record = compute(spectrum.nm, spectrum.values);
        if (options.cross_check && file.metrics) {
            record["cross_check"] = cross_check(*file.metrics, record);
        }
        out << tavrelo::json::dump_one_line(record) << "\n";
        return kExitOk;
    } catch (const std::exception& e) {
        err << "lightcalc: " << one_line(e.what()) << "\n";
        return kExitError;
    }
}

}  // namespace lightcalc
