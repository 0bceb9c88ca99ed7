// hpcs330pro [port]: one measurement with the spectrometer on `port` (or the
// first candidate port), printed and stored beside this program.
#include <iostream>

#include "hpcs330pro_cli/measurement_command.hpp"

int main(int argc, char** argv) {
    hpcs::cli::CommandOptions options;
    if (argc > 1) {
        options.port = argv[1];
    }
    options.program_dir = hpcs::cli::program_directory(argc > 0 ? argv[0] : nullptr);
    return hpcs::cli::run_measurement_command(options, std::cout, std::cerr);
}
