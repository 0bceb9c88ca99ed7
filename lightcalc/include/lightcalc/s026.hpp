#pragma once
// The CIE S 026 table "data/cies026.csv": melanopic ("mel") and rhodopic
// ("rod") action functions by whole-nanometre "Wavelength"; other columns
// are ignored. See lightcalc/README.md for where the file is looked for.
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "lightcalc/tables.hpp"

namespace lightcalc {

// The melanopic and rod tables from CSV text, interpolated linearly onto the
// table grid with the end values held; nothing when no row is usable. A row
// counts only when its "Wavelength" is a whole number (380.0 is not), "mel"
// and "rod" are numbers, and 380 <= wavelength <= 780.
std::optional<std::pair<Table, Table>> parse_s026(std::string_view csv_text);

// The tables from `file`, falling back silently to `fallback_mel` and
// `fallback_rod` when it cannot be read or has no usable row.
S026Tables load_s026_file(const std::filesystem::path& file, const Table& fallback_mel,
                          const Table& fallback_rod);

// Where the library looks for the data file, first match wins:
//   1. <directory of the running program>/data/cies026.csv (an installed
//      program with the data directory beside it);
//   2. <prefix>/share/tavrelo/lightcalc/data/cies026.csv, where <prefix> is
//      the parent of the program's directory (the install rule's layout);
//   3. the source tree's lightcalc/data/cies026.csv, compiled in (a program
//      run from the build tree).
std::vector<std::filesystem::path> s026_candidates();

// The first candidate that exists, or an empty path.
std::filesystem::path s026_file_path();

// (`MEL_S026`, `ROD_S026`) of the loaded library.
std::pair<Table, Table> _load_s026();

}  // namespace lightcalc
