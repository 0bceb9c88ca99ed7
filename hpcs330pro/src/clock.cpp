/*
 * Implements the real clock and the virtual one, whose time moves only through sleep.
 */
#include "hpcs330pro/clock.hpp"

#include <chrono>
#include <thread>

namespace hpcs {
namespace {

class SystemClock final : public Clock {
  public:
    double now() override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void sleep(double seconds) override {
        if (seconds > 0) {
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        }
    }
};

}  // namespace

std::shared_ptr<Clock> system_clock() {
    // One instance for the whole process, created on first use; C++ makes this initialisation
    // thread-safe.
    static const auto clock = std::make_shared<SystemClock>();
    return clock;
}

double ScaledClock::now() {
    std::lock_guard guard(mutex_);
    return virtual_now_;
}

void ScaledClock::sleep(double seconds) {
    if (seconds <= 0) {
        return;
    }
    // Sleeps before taking the mutex, so other threads can still call now(). At 0.2, a 0.5 s wait
    // really takes about 0.1 s.
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds * real_fraction_));
    std::lock_guard guard(mutex_);
    virtual_now_ += seconds;
}

}  // namespace hpcs
