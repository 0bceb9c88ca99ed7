#pragma once
// The `lightcalc` command:
//
//   lightcalc FILE [--cross-check] [--quick | --csv | --tm27]
//
// reads a spectrum (spectrum_file.hpp), resamples it to whole nanometres
// when needed (linear, 380..1000 nm at 1 nm), and prints its calculation
// record as one JSON line. --cross-check adds "cross_check": the comparison
// of the file's `metrics` with the record. --quick prints the measurement
// summary of the quick metrics (peak_nm, cct, ra) of the samples as they are
// instead. --csv and --tm27 print the samples as they are in the file, as
// the agent's export writes them: a two-column CSV, or an IES TM-27-14
// document. Errors: one line on `err`, exit code 2.
#include <ostream>
#include <string>
#include <vector>

namespace lightcalc {

inline constexpr int kExitOk = 0;
inline constexpr int kExitError = 2;

// `args` without the program name.
int run_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace lightcalc
