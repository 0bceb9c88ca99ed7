// The simulated device's spectrum: a cool-white LED shape normalised to 1.
#include <cmath>

#include <tavrelo/rounding.hpp>

#include "tavrelo/spectrometer_dev/fake_device.hpp"

namespace tavrelo {
namespace {

constexpr int kPoints = 621;  // 380..1000 nm in 1 nm steps
constexpr double kStartNm = 380.0;
constexpr double kEndNm = 1000.0;

double raw_curve(double w) {
    const auto gauss = [w](double centre, double sigma) {
        const double z = (w - centre) / sigma;
        return std::exp(-0.5 * z * z);
    };
    // Blue pump at 452 nm (sigma 12) plus phosphor hump at 560 nm (sigma 55).
    return 0.62 * gauss(452.0, 12.0) + 0.55 * gauss(560.0, 55.0);
}

struct Curve {
    std::vector<double> nm;
    std::vector<double> values;
    double peak_nm = 0.0;
};

// Values are rounded before and after the division: 452 nm gives 0.70000 and 453 nm 0.70074, so
// they end as 0.99894 and 1.0. The largest value is divided by itself, which makes the peak
// exactly 1.0 and lets self_check compare it with equality.
Curve build_curve() {
    Curve c;
    c.nm.reserve(kPoints);
    c.values.reserve(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        const double w = kStartNm + i;
        c.nm.push_back(w);
        c.values.push_back(round_to(raw_curve(w), 5));
    }
    const double largest = c.values[first_max_index(c.values)];
    for (double& v : c.values) {
        v = round_to(v / largest, 5);
    }
    c.peak_nm = c.nm[first_max_index(c.values)];
    return c;
}

// Built on first use; initialisation of a local static is thread-safe, so concurrent first calls
// share one curve and the returned references stay valid.
const Curve& curve() {
    static const Curve c = build_curve();
    return c;
}

// Start, end and point count come from the constants, so `c` must hold kPoints entries on the
// standard grid.
FakeMeasureResult record_of(const Curve& c) {
    json::Json record = json::Json::object();
    record["device"] = "FAKE-330Pro";
    record["fw_version"] = 9999;
    record["start_wave_nm"] = kStartNm;
    record["end_wave_nm"] = kEndNm;
    record["points"] = kPoints;
    record["peak_nm"] = c.peak_nm;
    record["spectrum_nm"] = c.nm;
    record["spectrum_mw_m2_nm"] = c.values;
    return {std::move(record), hpcs::Bytes{'F', 'A', 'K', 'E'}};
}

}  // namespace

const std::vector<double>& fake_curve_nm() {
    return curve().nm;
}
const std::vector<double>& fake_curve_values() {
    return curve().values;
}

void FakeHPCS330Pro::set_scene(Scene scene) {
    const std::lock_guard lock(mutex_);
    // An empty function is stored as a null pointer, which measure reads as "use the own curve".
    scene_ = scene ? std::make_shared<const Scene>(std::move(scene)) : nullptr;
}

FakeMeasureResult FakeHPCS330Pro::measure(int /*mode*/, double /*timeout_s*/) const {
    std::shared_ptr<const Scene> scene;
    {
        // Only the pointer is copied under the lock. The scene runs unlocked, and this reference
        // keeps it alive if set_scene replaces it meanwhile.
        const std::lock_guard lock(mutex_);
        scene = scene_;
    }
    if (scene) {
        Curve seen;
        seen.nm = curve().nm;
        seen.values = (*scene)(seen.nm);
        // Keeps both lists parallel whatever the scene returns: 600 values gain 21 zeros, extra
        // ones are cut. Scene values are not normalised or rounded.
        seen.values.resize(seen.nm.size(), 0.0);
        seen.peak_nm = seen.nm[first_max_index(seen.values)];
        return record_of(seen);
    }
    return record_of(curve());
}

}  // namespace tavrelo
