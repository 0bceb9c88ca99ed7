/*
 * Computes a linear fade between two lists of levels from the time its clock shows. Nothing
 * advances by itself: current() works the levels out afresh on each call, while tick_due()
 * separately paces the packets and has no effect on the levels.
 */
#include "tavrelo/artnet_out/fader.hpp"

#include <algorithm>
#include <cmath>

#include <artnet/level.hpp>

namespace tavrelo {

namespace {

// The agent's stream rate (one packet every 25 ms); it stands in for a rate
// of 0 or less, which would otherwise make the period 1/0.
constexpr double FALLBACK_HZ = 40.0;

std::vector<double> clamped(std::vector<double> levels) {
    for (double& level : levels)
        level = artnet::clamp_level(level);
    return levels;
}

// NaN fails the comparison too and becomes 0, which means a jump straight to the target.
double non_negative(double seconds) {
    return seconds > 0.0 ? seconds : 0.0;
}

double seconds_between(std::chrono::steady_clock::time_point from,
                       std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace

Fader::Fader(std::vector<double> start, std::vector<double> target, double duration_s,
             double stream_hz, Clock clock)
    : clock_(std::move(clock)),
      start_(clamped(std::move(start))),
      target_(clamped(std::move(target))),
      duration_(non_negative(duration_s)),
      hz_(stream_hz),
      t0_(clock_()),
      last_tick_(t0_) {}

double Fader::elapsed_s() const {
    return seconds_between(t0_, clock_());
}

std::vector<double> Fader::current() const {
    // Also keeps the division below from dividing by zero.
    if (duration_ == 0.0)
        return target_;
    // One second into a four-second fade from 0.2 to 1.0, k is 0.25 and the level 0.4. The cap
    // holds the levels at the target once the time is up.
    const double k = std::min(elapsed_s() / duration_, 1.0);
    const std::size_t n = std::min(start_.size(), target_.size());
    std::vector<double> levels(n);
    for (std::size_t i = 0; i < n; ++i)
        levels[i] = start_[i] + (target_[i] - start_[i]) * k;
    return levels;
}

void Fader::retarget(std::vector<double> target, double duration_s) {
    // Must come first: current() reads the old target, duration and start time, which the next
    // lines replace. last_tick_ is left alone, so the packet pace carries on across a retarget.
    start_ = current();
    target_ = clamped(std::move(target));
    duration_ = non_negative(duration_s);
    t0_ = clock_();
}

bool Fader::tick_due() {
    const double rate = hz_ > 0.0 ? hz_ : FALLBACK_HZ;
    const auto now = clock_();
    if (seconds_between(last_tick_, now) < 1.0 / rate)
        return false;
    // The next period counts from this moment, so a late tick is not made up for by a burst. A
    // false return leaves the mark where it was.
    last_tick_ = now;
    return true;
}

bool Fader::done() const {
    return duration_ == 0.0 || elapsed_s() >= duration_;
}

}  // namespace tavrelo
