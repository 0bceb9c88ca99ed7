/*
 * Takes the simulated device through connect, measure and disconnect on a local Spectrometer, then
 * checks the returned lists, the remembered facts and the port list in turn. The first mismatch
 * throws, so later checks do not run.
 */
#include "tavrelo/spectrometer_dev/self_check.hpp"

#include <stdexcept>
#include <string>

#include "tavrelo/spectrometer_dev/port_list.hpp"
#include "tavrelo/spectrometer_dev/spectrometer.hpp"

namespace tavrelo::spectrometer_dev {

void self_check() {
    Spectrometer spec;
    spec.connect(std::string(kFakeDeviceLabel));
    const SpectrumLists lists = spec.measure();
    spec.disconnect();
    // Must precede the checks below, which index element 73 unchecked.
    if (lists.nm.size() != 621 || lists.values.size() != 621) {
        throw std::runtime_error("simulated spectrometer: expected 621 points, got " +
                                 std::to_string(lists.values.size()));
    }
    // 453 nm is index 73 of the 1 nm grid from 380 nm.
    if (lists.values[73] != 1.0 || lists.nm[73] != 453.0) {
        throw std::runtime_error("simulated spectrometer: curve not normalised at 453 nm");
    }
    // Read after disconnect, which keeps the facts of the last measurement.
    const auto info = spec.last_info();
    if (!info || info->value("peak_nm", 0.0) != 453.0) {
        throw std::runtime_error("simulated spectrometer: peak is not at 453 nm");
    }
    // The label is inserted after sorting, so front() exists even without serial ports.
    if (list_ports().front() != kFakeDeviceLabel) {
        throw std::runtime_error("port list does not start with the simulated device");
    }
}

}  // namespace tavrelo::spectrometer_dev
