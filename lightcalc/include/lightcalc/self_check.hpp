#pragma once

namespace lightcalc {

// Builds the weighting tables and reads the CIE S 026 table (see
// `describe_s026_source(tables())` for which one was used); computes one
// flat spectrum and checks its illuminance. Throws std::exception with a
// message when something is broken.
void self_check();

}  // namespace lightcalc
