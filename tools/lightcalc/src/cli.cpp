/*
 * Turns an argument list into one printed form of a spectrum file. The arguments are parsed in
 * full before the disk is touched; help, version and an unknown option are answered without
 * opening a file. After the read, the quick, CSV and TM-27 forms print the samples directly, while
 * the record form first prepares them for computation. Text is built before it is written, so a
 * failure while reading or computing leaves `out` empty and ends as one line on `err`.
 */
#include "lightcalc/cli.hpp"

#include <chrono>
#include <exception>
#include <stdexcept>

#include "lightcalc/compute.hpp"
#include "lightcalc/cross_check.hpp"
#include "lightcalc/error.hpp"
#include "spectrum_io/spectrum_file.hpp"
#include "tavrelo/command_line.hpp"
#include "tavrelo/json_text.hpp"
#include "tavrelo/local_time.hpp"
#include "tavrelo/spectrum_export/spectrum_export.hpp"
#include "tavrelo/utf8_text.hpp"

#include "tavrelo/metrics/metrics.hpp"

namespace lightcalc {
namespace {

// Serves both as the first line of the help and as the message of argument errors, where it
// follows the "lightcalc: " prefix.
constexpr const char* kUsage =
    "использование: lightcalc FILE [--cross-check] [--quick | --csv | --tm27]";

// What is printed: the calculation record or one of the other forms.
enum class Output { Record, Quick, Csv, Tm27 };

struct OutputOption {
    const char* name;
    Output output;
};

// Record has no row because it is what remains when no form is chosen. A new form needs an
// enumerator, a row here and a case in run_command.
constexpr OutputOption kOutputOptions[] = {
    {"--quick", Output::Quick},
    {"--csv", Output::Csv},
    {"--tm27", Output::Tm27},
};

struct Options {
    std::string file;
    bool cross_check = false;
    Output output = Output::Record;
    bool help = false;
    bool version = false;
    // Not empty when parsing stopped at an option nobody knows; run_command tests it before the
    // other fields.
    std::string unknown_option;
};

// The pointer refers to the constant table, so it stays valid; null means the argument is no
// output form.
const OutputOption* output_option(const std::string& arg) {
    for (const OutputOption& option : kOutputOptions) {
        if (arg == option.name) {
            return &option;
        }
    }
    return nullptr;
}

// Goes left to right, and the first help, version or unknown option ends the parse. So `--help a
// b` shows help, while `a b --help` fails at `b`.
Options parse_args(const std::vector<std::string>& args) {
    Options options;
    bool have_file = false;
    for (const std::string& arg : args) {
        if (arg == "--cross-check") {
            options.cross_check = true;
        } else if (const auto* chosen = output_option(arg)) {
            // Two forms at once would print neither cleanly.
            if (options.output != Output::Record && options.output != chosen->output) {
                // Repeating one form is accepted: `--csv --csv` passes, `--csv --tm27` ends here.
                throw std::invalid_argument(kUsage);
            }
            options.output = chosen->output;
        } else if (const auto standard = tavrelo::cli::standard_option(arg)) {
            options.help = *standard == tavrelo::cli::StandardOption::Help;
            options.version = !options.help;
            return options;
        } else if (tavrelo::cli::looks_like_option(arg)) {
            // Tested after the known options, which look like options too and would otherwise be
            // reported as unknown.
            options.unknown_option = arg;
            return options;
        } else if (have_file) {
            throw std::invalid_argument(kUsage);
        } else {
            options.file = arg;
            have_file = true;
        }
    }
    // Reached only if nothing ended the loop early, so an empty list or `--csv` alone gives the
    // usage error.
    if (!have_file && !options.help) {
        throw std::invalid_argument(kUsage);
    }
    return options;
}

std::string quick_summary(const spectrum_io::SpectrumFile& file) {
    return tavrelo::json::dump_one_line(
        tavrelo::metrics::to_json(tavrelo::metrics::describe(file.nm, file.values)));
}

std::string tm27_of(const std::string& path, const spectrum_io::SpectrumFile& file) {
    namespace se = tavrelo::spectrum_export;
    // Filled by position, so the order must follow the fields of Tm27Header. The last value is the
    // local time of this run, not of the measurement.
    const se::Tm27Header header{
        se::creator_text("lightcalc"), se::stem_of(path), file.measured_at, file.device,
        tavrelo::format_local_time(std::chrono::system_clock::now(), "%Y-%m-%dT%H:%M:%S")};
    return se::tm27_text(header, file.nm, file.values);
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
                << "      --csv          спектр из файла как CSV (nm,value)\n"
                << "      --tm27         спектр из файла как документ IES TM-27-14 (XML)\n"
                << "  -h, --help         показать эту справку и выйти\n"
                << "  -V, --version      показать версию и выйти\n"
                << "\n"
                << "Спектр не на целых нанометрах пересчитывается линейной интерполяцией\n"
                << "на сетку 380..1000 нм с шагом 1 нм. Код выхода: 0 — успех, 2 — ошибка.\n";
            return kExitOk;
        }
        // Read only now, so that help and version work even when the named file does not exist.
        const spectrum_io::SpectrumFile file = spectrum_io::read_spectrum_file(tavrelo::path_from_text(options.file));
        // Only Record goes on past the switch. The other forms skip the range checks of
        // prepare_for_compute and ignore --cross-check.
        switch (options.output) {
            case Output::Quick:
                out << quick_summary(file) << "\n";
                return kExitOk;
            case Output::Csv:
                out << tavrelo::spectrum_export::csv_text(file.nm, file.values);
                return kExitOk;
            case Output::Tm27:
                out << tm27_of(options.file, file);
                return kExitOk;
            case Output::Record:
                break;
        }
        const spectrum_io::PreparedSpectrum spectrum = spectrum_io::prepare_for_compute(file.nm, file.values);
        Record record = compute(spectrum.nm, spectrum.values);
        // A file without metrics, such as a CSV, still gets its plain record and exit code 0.
        if (options.cross_check && file.metrics) {
            // The right side of an assignment is evaluated first, so the comparison sees the
            // record without this key.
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
