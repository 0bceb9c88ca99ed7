#pragma once
namespace tavrelo::spectrometer_dev {

// Builds the simulated device and measures with it, checking the curve's
// shape (621 points, single 1.0 at 453 nm) and the port list's first entry.
// No device, display or network. Throws std::exception with a message when
// something is broken.
void self_check();

}  // namespace tavrelo::spectrometer_dev
