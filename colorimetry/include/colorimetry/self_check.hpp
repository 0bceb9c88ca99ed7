#pragma once

namespace colorimetry {

// Parses every embedded table and evaluates D65; throws std::runtime_error
// with a message when anything is off.
void self_check();

}  // namespace colorimetry
