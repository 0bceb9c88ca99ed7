#pragma once
// The one way the window runs slow work (device wake-ups, measurements,
// service checks, pairing, CA downloads, broker connect steps): the job runs
// on a worker thread of its own, and its outcome comes back to the UI thread
// exactly once, by a queued call.
//
// The worker is detached, so it never keeps the process alive: quitting
// while a check waits for a silent server just ends. An outcome that
// arrives after its receiver is gone (screen or window destroyed, or the
// application already ending) is dropped without touching the receiver.
#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <memory>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>

namespace tavrelo {

// What a job gave: its value, or the message of the exception it threw.
template <typename T>
struct Outcome {
    std::optional<T> value;
    std::string error;

    bool ok() const { return value.has_value(); }
};

namespace handover_detail {

// Runs `deliver` on the UI thread unless the application is already going
// away; safe to call from any thread. Defined in handover.cpp.
void post_to_ui(std::function<void()> deliver);

// Must be called on the UI thread before the first job (the helpers below
// do it), so that the delivery point lives there.
void ensure_ui_gate();

}  // namespace handover_detail

// Starts `job()` on a worker thread; then, on the UI thread, calls
// `done(Outcome)` if `receiver` still exists. Call on the UI thread.
template <typename Job, typename Done>
void run_in_background(QObject* receiver, Job job, Done done) {
    using T = std::invoke_result_t<Job&>;
    handover_detail::ensure_ui_gate();
    QPointer<QObject> guard(receiver);
    std::thread([guard = std::move(guard), job = std::move(job), done = std::move(done)]() mutable {
        Outcome<T> outcome;
        try {
            outcome.value.emplace(job());
        } catch (const std::exception& e) {
            outcome.error = e.what();
        } catch (...) {
            outcome.error = "unknown failure";
        }
        // Boxed: the outcome may be move-only (a session, a device).
        auto state = std::make_shared<std::tuple<QPointer<QObject>, Done, Outcome<T>>>(
            std::move(guard), std::move(done), std::move(outcome));
        handover_detail::post_to_ui([state]() {
            // Checked on the UI thread, where the receiver is destroyed.
            auto& [alive, deliver, result] = *state;
            if (alive)
                deliver(std::move(result));
        });
    }).detach();
}

// Tells a result of the newest request from one made before it: take a
// ticket when starting, and drop a result whose ticket is not current().
class Tickets {
  public:
    unsigned next() { return ++current_; }
    bool current(unsigned ticket) const { return ticket == current_; }
    // Any result still under way becomes stale.
    void cancel() { ++current_; }

  private:
    unsigned current_ = 0;
};

}  // namespace tavrelo
