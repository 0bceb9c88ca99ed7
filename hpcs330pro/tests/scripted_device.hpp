#pragma once
// A stand-in device on a pseudo-terminal whose replies a test scripts: the
// driver talks to the slave side through its real POSIX transport.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hpcs330pro/measurement.hpp"

namespace hpcs::testing {

class ScriptedDevice {
  public:
    // Maps one request frame (8C cmd [arg]) to the reply bytes (none: silence).
    using Handler = std::function<Bytes(const Bytes& request)>;

    explicit ScriptedDevice(Handler handler);
    ~ScriptedDevice();
    ScriptedDevice(const ScriptedDevice&) = delete;
    ScriptedDevice& operator=(const ScriptedDevice&) = delete;

    const std::string& path() const { return path_; }
    // Writes bytes to the driver unasked (a late reply).
    void send(const Bytes& bytes);
    // The request frames received so far, oldest first.
    std::vector<Bytes> requests() const;
    std::size_t count(std::uint8_t command) const;
    // Closes the device side, as an unplugged cable would.
    void unplug();

  private:
    void run();

    Handler handler_;
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    std::atomic<bool> running_{true};
    mutable std::mutex mutex_;
    std::vector<Bytes> requests_;
    std::thread thread_;
};

// A device that answers the heartbeat and nothing else.
Bytes heartbeat_only(const Bytes& request);

}  // namespace hpcs::testing
