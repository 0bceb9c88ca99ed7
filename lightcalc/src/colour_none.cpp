// Built without the colorimetry facility: the colour blocks stay empty.
#include "lightcalc/colour.hpp"

namespace lightcalc {

bool HAVE_COLOUR() {
    return false;
}

tavrelo::json::Json _chromaticity(std::span<const double>, std::span<const double>) {
    return tavrelo::json::Json::object();
}

tavrelo::json::Json _quality(std::span<const double>, std::span<const double>) {
    return tavrelo::json::Json::object();
}

std::optional<SsiReferenceSpectrum> _ssi_reference(double) {
    return std::nullopt;
}

}  // namespace lightcalc
