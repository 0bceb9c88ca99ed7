#pragma once
// How long the UI event loop was kept from running: a 5 ms timer whose
// lateness is recorded. While an operation runs on the UI thread (or blocks
// it), the timer cannot fire; the longest lateness seen is that stall.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace tavrelo::bench {

class UiStallProbe {
  public:
    static constexpr int kTickMs = 5;

    UiStallProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(kTickMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] { _tick(); });
    }

    void start() {
        longest_ms_ = 0.0;
        clock_.start();
        last_ns_ = clock_.nsecsElapsed();
        timer_.start();
    }
    // Stops measuring; the longest stall in ms beyond the tick itself.
    double stop() {
        _tick();
        timer_.stop();
        return longest_ms_;
    }

    // Runs the event loop for `ms`, as an operator's idle time would: it
    // sleeps between events instead of spinning.
    static void idle(int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

  private:
    void _tick() {
        const qint64 now = clock_.nsecsElapsed();
        const double gap_ms = static_cast<double>(now - last_ns_) / 1e6 - kTickMs;
        longest_ms_ = std::max(longest_ms_, gap_ms);
        last_ns_ = now;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ns_ = 0;
    double longest_ms_ = 0.0;
};

}  // namespace tavrelo::bench
