// The connection object: one device at a time, shared with a running
// measurement so that a disconnect never frees it under the worker.
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cerrno>
#include <type_traits>
#include <utility>

#include "tavrelo/spectrometer_dev/port_list.hpp"
#include "tavrelo/spectrometer_dev/spectrometer.hpp"

namespace tavrelo {
namespace {

using DriverPtr = std::shared_ptr<hpcs::HPCS330Pro>;
using FakePtr = std::shared_ptr<FakeHPCS330Pro>;

json::Json connect_info(const json::Json& device, const json::Json& fw_version) {
    json::Json info = json::Json::object();
    info["device"] = device;
    info["fw_version"] = fw_version;
    return info;
}

// The six facts a measurement refreshes, from a decoded record.
json::Json measure_info(const hpcs::Measurement& r) {
    json::Json info = connect_info(r.device, r.fw_version);
    info["start_wave_nm"] = r.start_wave_nm;
    info["end_wave_nm"] = r.end_wave_nm;
    info["points"] = r.points;
    info["peak_nm"] = r.peak_nm;
    return info;
}

// The same facts from a record given as JSON; a missing key becomes null.
json::Json measure_info(const json::Json& record) {
    json::Json info = json::Json::object();
    for (const char* key :
         {"device", "fw_version", "start_wave_nm", "end_wave_nm", "points", "peak_nm"}) {
        const auto it = record.find(key);
        info[key] = it != record.end() ? *it : json::Json(nullptr);
    }
    return info;
}

std::vector<double> numbers(const json::Json& list) {
    std::vector<double> out;
    out.reserve(list.size());
    for (const auto& v : list) {
        out.push_back(v.get<double>());
    }
    return out;
}

}  // namespace

Spectrometer::Spectrometer(std::shared_ptr<hpcs::Clock> clock) : clock_(std::move(clock)) {}

Spectrometer::~Spectrometer() {
    disconnect();
}

SpectrometerDevice Spectrometer::connect(const std::string& entry) {
    disconnect();
    SpectrometerDevice device;
    json::Json info;
    if (is_fake_entry(entry)) {
        device = std::make_shared<FakeHPCS330Pro>();
        info = connect_info("FAKE-330Pro", 9999);
    } else {
        // Opening and waking take seconds; no lock is held meanwhile. The
        // name is provisional until the first measurement reports the real one.
        device = std::make_shared<hpcs::HPCS330Pro>(entry, clock_);
        info = connect_info("HPCS-330Pro", nullptr);
    }
    std::lock_guard lock(mutex_);
    device_ = device;
    port_ = entry;
    last_info_ = std::move(info);
    return device;
}

SpectrumLists Spectrometer::measure() {
    SpectrometerDevice device;
    {
        std::lock_guard lock(mutex_);
        device = device_;  // our own reference: the device outlives a disconnect
    }
    if (std::holds_alternative<std::monostate>(device)) {
        throw SpectrometerError("спектрометр не подключён");
    }
    SpectrumLists lists;
    if (const auto* driver = std::get_if<DriverPtr>(&device)) {
        hpcs::MeasureResult result = (*driver)->measure();
        lists.info = measure_info(result.record);
        lists.nm = std::move(result.record.spectrum_nm);
        lists.values = std::move(result.record.spectrum_mw_m2_nm);
    } else {
        const FakeMeasureResult result = std::get<FakePtr>(device)->measure();
        lists.info = measure_info(result.record);
        lists.nm = numbers(result.record.at("spectrum_nm"));
        lists.values = numbers(result.record.at("spectrum_mw_m2_nm"));
    }
    std::lock_guard lock(mutex_);
    if (device_ == device)
        last_info_ = lists.info;
    return lists;
}

bool Spectrometer::probe() const {
    SpectrometerDevice device;
    std::optional<std::string> port;
    {
        std::lock_guard lock(mutex_);
        device = device_;
        port = port_;
    }
    if (std::holds_alternative<std::monostate>(device)) {
        return false;
    }
    if (std::holds_alternative<FakePtr>(device)) {
        return true;
    }
    const hpcs::PortSystem system = hpcs::host_port_system();
    const std::string path = port.value_or(std::string{});
    if (system == hpcs::PortSystem::Windows) {
        return port_present(path, system, enumerate_serial_ports());
    }
    return port_present(path, system);
}

void Spectrometer::disconnect() {
    SpectrometerDevice device;
    {
        std::lock_guard lock(mutex_);
        device = std::exchange(device_, std::monostate{});
        port_.reset();
    }
    // close() may block briefly on the reader thread; no lock held. Its
    // errors are of no use to anyone once the device is forgotten.
    std::visit(
        [](auto& d) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(d)>, std::monostate>) {
                try {
                    d->close();
                } catch (...) {
                }
            }
        },
        device);
}

bool Spectrometer::connected() const {
    std::lock_guard lock(mutex_);
    return !std::holds_alternative<std::monostate>(device_);
}

std::optional<std::string> Spectrometer::port() const {
    std::lock_guard lock(mutex_);
    return port_;
}

std::optional<json::Json> Spectrometer::last_info() const {
    std::lock_guard lock(mutex_);
    return last_info_;
}

bool port_present(const std::string& port, hpcs::PortSystem system,
                  const std::optional<std::vector<std::string>>& enumerated) {
    if (system == hpcs::PortSystem::Windows) {
        if (port.empty()) {
            return false;
        }
        // A failing enumeration says nothing about the device: keep it.
        if (!enumerated) {
            return true;
        }
        return std::find(enumerated->begin(), enumerated->end(), port) != enumerated->end();
    }
#ifdef _WIN32
    return true;
#else
    // Only a vanished node counts as gone (a symbolic link such as
    // /dev/serial/by-id/... is followed to its node); a node we may not
    // stat (EACCES) is still there.
    struct stat st {};
    if (::stat(port.c_str(), &st) == 0) {
        return true;
    }
    return errno != ENOENT && errno != ENOTDIR;
#endif
}

bool Spectrometer::set_simulated_scene(FakeHPCS330Pro::Scene scene) {
    const std::lock_guard lock(mutex_);
    if (!std::holds_alternative<FakePtr>(device_))
        return false;
    std::get<FakePtr>(device_)->set_scene(std::move(scene));
    return true;
}

}  // namespace tavrelo
