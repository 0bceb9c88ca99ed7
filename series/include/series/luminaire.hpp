#pragma once
// A simulated luminaire for trying a series without hardware: two white LED
// channels, warm (about 2400 K) and cool (about 6500 K), each a blue die
// and a phosphor, with a dimming law (light grows as level^2.2, as many
// drivers' curves do) and a warm-up drift (about 5 % brighter at switch-on,
// settling over a few minutes, the phosphor shifting a little meanwhile).
// The command's simulated device and the device emulator's luminaire mode
// both look at one; so do the tests.
#include <vector>

namespace series {

struct LuminaireState {
    double warm = 0.0;  // levels 0..1
    double cool = 0.0;
    double seconds_lit = 0.0;  // since the light came on
};

struct LuminaireModel {
    // Illuminance of each channel at full level, warmed up, at the device.
    double warm_lx = 420.0;
    double cool_lx = 520.0;
    double gamma = 2.2;
    double warm_up_share = 0.05;       // extra light at switch-on
    double warm_up_seconds = 120.0;    // time constant of the drift
    double ambient_lx = 0.0;           // a room's light, on whatever the levels

    // The spectrum in mW/m²/nm at `nm`.
    std::vector<double> spectrum(const std::vector<double>& nm, const LuminaireState& state) const;
};

// The device grid of an HPCS-330Pro: 671 points from 380 to 1000 nm.
std::vector<double> device_grid();

}  // namespace series
