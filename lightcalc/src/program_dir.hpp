#pragma once
#include <filesystem>

namespace lightcalc {

// The directory of the running program's file, or an empty path when the
// platform does not say.
std::filesystem::path program_dir();

}  // namespace lightcalc
