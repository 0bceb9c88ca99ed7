#pragma once
// The agent's one spectrometer connection: holds at most one device (the
// driver or the simulated one), measures with it and watches whether its
// port is still there.
//
// Threads: connect, disconnect and probe run on the UI thread, measure on a
// worker. A measurement keeps its own reference to the device, so a
// disconnect while it runs closes the port under it (the measurement then
// fails with the port's error or no answer) but never frees the object.
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <hpcs330pro/clock.hpp>
#include <hpcs330pro/hpcs330pro.hpp>
#include <tavrelo/json_text.hpp>

#include "tavrelo/spectrometer_dev/fake_device.hpp"

namespace tavrelo {

// The held device: none, a driver object or the simulated device.
using SpectrometerDevice = std::variant<std::monostate, std::shared_ptr<hpcs::HPCS330Pro>,
                                        std::shared_ptr<FakeHPCS330Pro>>;

// One measurement: two parallel lists of equal length, and the facts the
// device reported with this very measurement ({device, fw_version,
// start_wave_nm, end_wave_nm, points, peak_nm}), so that a second
// measurement can never swap them.
struct SpectrumLists {
    std::vector<double> nm;
    std::vector<double> values;
    json::Json info = json::Json::object();
};

// Errors of the connection itself (the driver's pass through unchanged).
class SpectrometerError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Spectrometer {
  public:
    // `clock` is handed to every driver object this connection makes; the
    // system clock when none.
    explicit Spectrometer(std::shared_ptr<hpcs::Clock> clock = nullptr);
    ~Spectrometer();
    Spectrometer(const Spectrometer&) = delete;
    Spectrometer& operator=(const Spectrometer&) = delete;

    // Disconnects, then opens the device for `entry`: the simulated one for
    // an entry beginning with "Fake", else the driver on that port (wake
    // procedure: 1.4 s up to about 13.5 s). The driver's errors pass through;
    // the connection then holds nothing and last_info keeps its value.
    SpectrometerDevice connect(const std::string& entry);

    // One measurement with the device's defaults (mode 1, 120 s). Throws
    // SpectrometerError "спектрометр не подключён" without a device; the
    // device's errors pass through and leave last_info as it was. A
    // measurement that ends after its device was disconnected (or replaced
    // by another) leaves last_info to the new connection.
    SpectrumLists measure();

    // False when no device is held or its port has certainly gone; never
    // talks to the device.
    bool probe() const;

    // Closes and forgets the device, ignoring errors of the close. Harmless
    // when nothing is connected. last_info stays.
    void disconnect();

    bool connected() const;
    std::optional<std::string> port() const;
    // What the simulated device looks at (see FakeHPCS330Pro::set_scene):
    // none for the driver's device. False when no simulated device is held.
    bool set_simulated_scene(FakeHPCS330Pro::Scene scene);
    // Facts about the device: after connect {device, fw_version}, after each
    // successful measure {device, fw_version, start_wave_nm, end_wave_nm,
    // points, peak_nm}. A copy, safe to take from any thread.
    std::optional<json::Json> last_info() const;

  private:
    std::shared_ptr<hpcs::Clock> clock_;
    mutable std::mutex mutex_;  // guards the three fields below
    SpectrometerDevice device_;
    std::optional<std::string> port_;
    std::optional<json::Json> last_info_;
};

// The presence rule of probe for a port, apart from the system calls:
// Windows compares with the enumerated names (present when enumeration
// failed); other systems look for a file-system entry at the path.
bool port_present(const std::string& port, hpcs::PortSystem system,
                  const std::optional<std::vector<std::string>>& enumerated = std::nullopt);

}  // namespace tavrelo
