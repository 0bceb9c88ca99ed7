#pragma once
// Texts the Spectrometer screen's two source files share.
#include <QString>

#include "tavrelo/metrics/metrics.hpp"

namespace tavrelo {

// "CCT 5023 K · Ra 81.2 · пик 453 нм": the parts the summary has.
QString summary_text(const metrics::Summary& summary);

}  // namespace tavrelo
