#include <iostream>
#include <string>
#include <vector>

#include "lightcalc/cli.hpp"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return lightcalc::run_command(args, std::cout, std::cerr);
}
