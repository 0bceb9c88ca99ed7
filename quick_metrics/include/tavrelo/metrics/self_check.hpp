#pragma once

namespace tavrelo::metrics {

// Loads the colorimetry facility and summarises a known spectrum (CIE D65):
// throws std::runtime_error with a message when the peak, the CCT or Ra is
// missing or wrong.
void self_check();

}  // namespace tavrelo::metrics
