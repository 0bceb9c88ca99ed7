#pragma once
// A simulated HPCS-330Pro: the driver's operations without hardware, so that
// the agent (screens, measurement files, publishing) runs without a device.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <hpcs330pro/measurement.hpp>
#include <tavrelo/json_text.hpp>

namespace tavrelo {

// The simulated record and the raw bytes "FAKE" in place of a frame.
struct FakeMeasureResult {
    // Keys in order: device, fw_version, start_wave_nm, end_wave_nm, points,
    // peak_nm, spectrum_nm, spectrum_mw_m2_nm (the keys the agent reads of a
    // decoded measurement record).
    json::Json record;
    hpcs::Bytes frame;
};

class FakeHPCS330Pro {
  public:
    // What the device looks at, when not its own curve: the spectrum in
    // mW/m²/nm at the wavelengths given (a measurement series' simulated
    // luminaire, following the agent's stream).
    using Scene = std::function<std::vector<double>(const std::vector<double>& nm)>;

    explicit FakeHPCS330Pro(std::string port_name = "fake") : port(std::move(port_name)) {}

    // Mode and time-out are accepted and ignored, as the device has none.
    FakeMeasureResult measure(int mode = 1, double timeout_s = 120.0) const;
    void close() {}
    bool ping() const { return true; }
    // From any thread; an empty scene brings the own curve back.
    void set_scene(Scene scene);

    std::string port;

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<const Scene> scene_;
};

// The simulated curve over 380..1000 nm in 1 nm steps (621 points):
// a narrow blue peak plus a broad phosphor hump, normalised to 1.0 at its
// first maximum (453.0 nm), every value rounded to 5 decimals. Computed once.
const std::vector<double>& fake_curve_nm();
const std::vector<double>& fake_curve_values();

}  // namespace tavrelo
