#pragma once
// Time source of the driver. The protocol is paced by fixed waits (0.3 s line
// toggles, 0.5 s replies, 120 s measurement limit); tests and benchmarks swap
// in a clock whose seconds pass faster so that those waits cost little.
#include <memory>
#include <mutex>

namespace hpcs {

class Clock {
  public:
    virtual ~Clock() = default;
    // Monotonic seconds since an arbitrary origin.
    virtual double now() = 0;
    virtual void sleep(double seconds) = 0;
};

// The steady clock and real sleeps.
std::shared_ptr<Clock> system_clock();

// Virtual time: each sleep advances it by the requested seconds at once and
// really sleeps `real_fraction` of them, so that a device on the other end
// still gets real time to answer. now() is the sum of all sleeps so far
// (over all threads), which makes elapsed times exact.
class ScaledClock final : public Clock {
  public:
    explicit ScaledClock(double real_fraction = 0.2) : real_fraction_(real_fraction) {}
    double now() override;
    void sleep(double seconds) override;

  private:
    double real_fraction_;
    std::mutex mutex_;
    double virtual_now_ = 0.0;
};

}  // namespace hpcs
