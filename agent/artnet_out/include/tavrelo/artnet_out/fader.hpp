#pragma once
// A local fade of a list of levels on a monotonic clock, and the pacing of
// the stream packets that carry it. Used on the UI thread only.
#include <chrono>
#include <functional>
#include <vector>

namespace tavrelo {

class Fader {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // `start` and `target` are clamped to 0..1, a negative duration is 0.
    // `stream_hz` paces tick_due(); a rate of 0 or less (or NaN) has no
    // period of its own, so such a fader paces at the agent's 40 Hz stream.
    Fader(
        std::vector<double> start, std::vector<double> target, double duration_s,
        double stream_hz = 40.0, Clock clock = [] { return std::chrono::steady_clock::now(); });

    // The levels now: start + (target - start) x elapsed / duration, reaching
    // the target at the end; as long as the shorter of the two lists.
    std::vector<double> current() const;

    // A new fade from current() to `target`; the stream's pacing is kept.
    void retarget(std::vector<double> target, double duration_s);

    // True when a full stream period has passed since the last true answer,
    // which then restarts the period. Missed periods are not caught up.
    bool tick_due();

    // True once the fade has reached its target.
    bool done() const;

    const std::vector<double>& start() const { return start_; }
    const std::vector<double>& target() const { return target_; }
    double duration() const { return duration_; }
    double hz() const { return hz_; }

  private:
    double elapsed_s() const;

    Clock clock_;
    std::vector<double> start_;
    std::vector<double> target_;
    double duration_ = 0.0;
    double hz_ = 40.0;
    std::chrono::steady_clock::time_point t0_;
    std::chrono::steady_clock::time_point last_tick_;
};

}  // namespace tavrelo
