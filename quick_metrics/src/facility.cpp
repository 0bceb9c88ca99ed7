// Loading of the colorimetry facility on first use. The outcome is kept: a
// facility that loaded stays loaded, one that failed stays unavailable
// (until a test swaps the loader).
#include <exception>
#include <mutex>

#include "colorimetry/colorimetry.hpp"
#include "tavrelo/metrics/metrics.hpp"

namespace tavrelo::metrics {
namespace {

bool load_default() {
    try {
        (void)colorimetry::cmf(colorimetry::Observer::cie1931_2deg);
        (void)colorimetry::tcs_360_780();
        (void)colorimetry::table(colorimetry::TableId::daylight_components);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

struct FacilityState {
    std::mutex mutex;
    FacilityLoader loader = load_default;
    bool tried = false;
    bool available = false;
};

FacilityState& state() {
    static FacilityState s;
    return s;
}

}  // namespace

bool facility_available() {
    FacilityState& s = state();
    const std::lock_guard lock(s.mutex);
    if (!s.tried) {
        s.available = s.loader();
        s.tried = true;
    }
    return s.available;
}

void set_facility_loader(FacilityLoader loader) {
    FacilityState& s = state();
    const std::lock_guard lock(s.mutex);
    s.loader = loader != nullptr ? loader : load_default;
    s.tried = false;
    s.available = false;
}

}  // namespace tavrelo::metrics
