/*
 * Sets up the streams before anything is printed, then returns the command's result as exit
 * status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "lightcalc/cli.hpp"
#include "tavrelo/command_line.hpp"

int main(int argc, char** argv) {
    tavrelo::cli::use_plain_streams();
    const std::vector<std::string> args = tavrelo::cli::arguments(argc, argv);
    return lightcalc::run_command(args, std::cout, std::cerr);
}
