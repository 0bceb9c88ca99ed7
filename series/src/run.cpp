/*
 * Runs a series from the first light setting to the final save. run_series creates a Runner, which
 * steps through the levels or repeats readings of one level, and every scan updates the figures
 * and is passed to io.saved. A stop request travels as a Stopped exception and errors as ordinary
 * ones; run_series turns both into a status. Whatever the outcome, it then restores the light
 * levels and saves once more.
 */
#include "series/run.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

namespace series {
namespace {

using std::chrono::duration;
using std::chrono::duration_cast;

constexpr char kPhaseSettle[] = "выдержка";
constexpr char kPhaseScan[] = "замер";
constexpr char kPhaseWait[] = "ожидание";

// Ended by a stop request.
struct Stopped {};

// Converts to the clock's own ticks, dropping any fraction of a tick.
std::chrono::steady_clock::duration seconds(double s) {
    return duration_cast<std::chrono::steady_clock::duration>(duration<double>(s));
}

// The wavelengths come from the first spectrum, and the others are only checked for the same
// number of values. No spectra give an empty one.
Spectrum mean_of(const std::vector<Spectrum>& spectra) {
    Spectrum mean;
    if (spectra.empty())
        return mean;
    mean.nm = spectra.front().nm;
    mean.values.assign(mean.nm.size(), 0.0);
    for (const Spectrum& s : spectra) {
        if (s.values.size() != mean.values.size())
            throw std::runtime_error("прибор сменил сетку длин волн посреди шага");
        for (std::size_t i = 0; i < s.values.size(); ++i)
            mean.values[i] += s.values[i];
    }
    for (double& v : mean.values)
        v /= static_cast<double>(spectra.size());
    return mean;
}

// Differences may be negative and are kept so. The wavelengths are those of s.
Spectrum minus(const Spectrum& s, const Spectrum& ambient) {
    if (s.values.size() != ambient.values.size())
        throw std::runtime_error("сетка длин волн замера не совпадает с замером фона");
    Spectrum out = s;
    for (std::size_t i = 0; i < out.values.size(); ++i)
        out.values[i] -= ambient.values[i];
    return out;
}

// Carries the state of one run. Plan and Io are held by reference and must outlive it.
class Runner {
  public:
    Runner(const Plan& plan, Io& io) : plan_(plan), io_(io) {}

    void run_sweep() {
        for (std::size_t i = 0; i < plan_.levels.size(); ++i) {
            // Checked before begin_step, so a stop here doesn't leave an empty step behind.
            if (io_.stop_requested && io_.stop_requested())
                throw Stopped{};
            // The reference points into result_.steps and holds only until the next step is
            // appended.
            StepResult& step = begin_step(static_cast<int>(i), plan_.levels[i]);
            io_.light(slots_at(plan_, plan_.levels[i]));
            settle(step);
            take_scans(step);
            // The first level serves as the background. It is set only after that step's scans, so
            // the step itself stays unsubtracted while the later ones are corrected.
            if (plan_.subtract_ambient && i == 0)
                ambient_ = result_.steps.front().mean_spectrum;
        }
        result_.status = Status::Done;
    }

    void run_stability() {
        io_.light(slots_at(plan_, plan_.level));
        const double budget_s = plan_.max_minutes * 60.0;
        for (int k = 0;; ++k) {
            if (io_.stop_requested && io_.stop_requested())
                throw Stopped{};
            if (k > 0) {
                // Start to start; back to back when a reading took longer.
                const SteadyTime due = first_start_ + seconds(k * plan_.interval_s);
                // The limit applies to planned starts, counted from the first reading. With 60 s
                // between readings and 10 minutes, the one due at 600 s still runs and the one due
                // at 660 s ends the series as not stable.
                if (due - first_start_ > seconds(budget_s)) {
                    result_.status = Status::NotStable;
                    return;
                }
                report(k + 1, 0, kPhaseWait);
                // A false return means the wait was cut short by a stop.
                if (!io_.wait_until(due))
                    throw Stopped{};
            }
            StepResult& step = begin_step(k, plan_.level);
            if (k == 0) {
                settle(step);
                // Time counts from the end of settling, so the first reading is at zero. This
                // replaces the elapsed time from begin_step, which counts from the start of the
                // series.
                first_start_ = io_.now();
                step.elapsed_s = 0.0;
            } else {
                step.elapsed_s = elapsed_since(first_start_);
            }
            take_scans(step);
            // Tested after each reading. The time reported is the start of the reading that
            // completed the window, not its end.
            if (stable(result_.steps, plan_.window, plan_.tolerance_pct)) {
                result_.status = Status::Done;
                result_.stable_after_s = step.elapsed_s;
                return;
            }
        }
    }

    SeriesResult& result() { return result_; }
    // Must be set before a run method is called, as elapsed times and progress count from it.
    SteadyTime series_start_{};

  private:
    int planned_steps() const {
        if (plan_.kind == Kind::Sweep)
            return static_cast<int>(plan_.levels.size());
        // The extra one is the reading at zero: 10 minutes at 60 s make 11. Needs an interval
        // above zero.
        return static_cast<int>(std::floor(plan_.max_minutes * 60.0 / plan_.interval_s)) + 1;
    }

    double elapsed_since(SteadyTime start) const {
        return duration<double>(io_.now() - start).count();
    }

    // Appends the step before any light change or scan, so its time includes both. It stays marked
    // incomplete until take_scans has finished.
    StepResult& begin_step(int index, double level) {
        StepResult step;
        step.index = index;
        step.levels.assign(plan_.channels.size(), level);
        step.started_at = io_.wall();
        step.elapsed_s = elapsed_since(series_start_);
        step.complete = false;
        result_.steps.push_back(std::move(step));
        step_started_ = io_.now();
        return result_.steps.back();
    }

    void settle(const StepResult& step) {
        report(step.index + 1, 0, kPhaseSettle);
        if (plan_.settle_s > 0.0 && !io_.wait_until(io_.now() + seconds(plan_.settle_s)))
            throw Stopped{};
    }

    void take_scans(StepResult& step) {
        for (int s = 0; s < plan_.scans; ++s) {
            // A stop between two scans of a step ends here; the step keeps
            // what it has.
            if (s > 0 && io_.stop_requested && io_.stop_requested())
                throw Stopped{};
            report(step.index + 1, s, kPhaseScan);
            // Times the scan alone; until a step is complete, the progress estimate relies on it.
            const SteadyTime scan_start = io_.now();
            ScanResult scan = io_.scan();
            scan_seconds_.push_back(duration<double>(io_.now() - scan_start).count());
            // Copied because scan is moved into the step below, while the raw spectrum is still
            // needed for raw_.
            const Spectrum measured = scan.spectrum;
            // Only the figures use the corrected spectrum; the one stored with the scan stays as
            // measured.
            const Spectrum used = ambient_ ? minus(measured, *ambient_) : measured;
            scan.figures = evaluate(used.nm, used.values);
            step.scans.push_back(std::move(scan));
            // Keeps one entry per step, so back() belongs to the current step. From the second
            // scan on, the resize changes nothing.
            raw_.resize(result_.steps.size());
            raw_.back().push_back(measured);
            // Before the save, so that what is saved has figures matching its scans.
            finish(step);
            io_.saved(result_);
        }
        step.complete = true;
        step_seconds_.push_back(duration<double>(io_.now() - step_started_).count());
        // The save after the last scan still showed the step as incomplete.
        io_.saved(result_);
    }

    // A step's figures from the scans it has so far.
    void finish(StepResult& step) {
        // Flags are derived from the stats, and the comparison at the end needs the stats too, so
        // this order matters.
        step.stats = figure_stats(step.scans);
        step.flags = step_flags(step.stats);
        // The background is subtracted once from the mean of the raw scans. The uncorrected mean
        // is stored only when there is a correction.
        const Spectrum raw = mean_of(raw_.back());
        if (ambient_) {
            step.raw_mean_spectrum = raw;
            step.mean_spectrum = minus(raw, *ambient_);
        } else {
            step.mean_spectrum = raw;
        }
        compare_with_reference(result_);
    }

    void report(int step, int scan, const char* phase) {
        if (!io_.progress)
            return;
        Progress p;
        p.step = step;
        p.steps = planned_steps();
        p.scan = scan;
        p.scans = plan_.scans;
        p.elapsed_s = elapsed_since(series_start_);
        p.phase = phase;
        if (plan_.kind == Kind::Stability) {
            // An upper limit rather than a forecast, since the series ends sooner if the light
            // settles.
            p.remaining_s = std::max(0.0, plan_.max_minutes * 60.0 - p.elapsed_s);
        } else {
            // The steps left at the pace so far: a step's settle and scans.
            double per_step = plan_.settle_s + plan_.scans * 1.0;
            // Without timings a scan is taken as 1 s: settling for 5 s and 3 scans make 8 s. After
            // a first scan of 2 s it becomes 11 s, and completed steps then replace it by their
            // average.
            if (!step_seconds_.empty()) {
                double sum = 0.0;
                for (double s : step_seconds_)
                    sum += s;
                per_step = sum / static_cast<double>(step_seconds_.size());
            } else if (!scan_seconds_.empty()) {
                per_step = plan_.settle_s + plan_.scans * scan_seconds_.back();
            }
            // Includes the current step in full: at step 4 of 10, seven steps count.
            p.remaining_s = per_step * std::max(0, p.steps - step + 1);
        }
        io_.progress(p);
    }

    const Plan& plan_;
    Io& io_;
    SeriesResult result_;
    // Empty until the first step of a sweep with background subtraction is done, and throughout a
    // stability run.
    std::optional<Spectrum> ambient_;
    std::vector<std::vector<Spectrum>> raw_;  // each step's scans as measured
    std::vector<double> scan_seconds_;
    std::vector<double> step_seconds_;
    SteadyTime step_started_{};
    SteadyTime first_start_{};
};

}  // namespace

// Looks only at the last window readings. For 500, 504 and 508 lx at 2 %, the spread of 8 is
// within 2 % of the mean 504, or 10.08; colour temperature must pass its own fixed tolerance too.
bool stable(const std::vector<StepResult>& readings, int window, double tolerance_pct) {
    if (window < 2 || readings.size() < static_cast<std::size_t>(window))
        return false;
    std::vector<double> lx;
    std::vector<double> cct;
    for (auto it = readings.end() - window; it != readings.end(); ++it) {
        // One incomplete or dark reading in the window is enough to refuse.
        if (!it->complete || !it->stats.illuminance_lx.mean || !it->stats.cct_k.mean)
            return false;
        lx.push_back(*it->stats.illuminance_lx.mean);
        cct.push_back(*it->stats.cct_k.mean);
    }
    auto within = [](const std::vector<double>& v, double pct) {
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        double sum = 0.0;
        for (double x : v)
            sum += x;
        const double mean = sum / static_cast<double>(v.size());
        // A mean of zero or less is not stable, even without any spread.
        return mean > 0.0 && (*hi - *lo) <= pct / 100.0 * mean;
    };
    return within(lx, tolerance_pct) && within(cct, kCctTolerancePct);
}

SeriesResult run_series(const Plan& plan, const std::vector<SlotValue>& restore, Io& io,
                        std::string device_model, std::string device_name) {
    Runner runner(plan, io);
    SeriesResult& result = runner.result();
    // Has to precede the run, because compare_with_reference reads the plan's kind from the
    // result.
    result.plan = plan;
    result.device_model = std::move(device_model);
    result.device_name = std::move(device_name);
    result.started_at = io.wall();
    runner.series_start_ = io.now();
    try {
        if (plan.kind == Kind::Sweep)
            runner.run_sweep();
        else
            runner.run_stability();
    } catch (const Stopped&) {
        // Readings taken before the stop are kept.
        result.status = Status::Stopped;
    } catch (const std::exception& e) {
        result.status = Status::Failed;
        result.error = e.what();
    } catch (...) {
        result.status = Status::Failed;
        result.error = "неизвестная ошибка";
    }
    // A step that had not taken a scan yet holds nothing to keep.
    if (!result.steps.empty() && result.steps.back().scans.empty())
        result.steps.pop_back();
    // Runs after success, stop and failure alike. An error here turns even a finished series into
    // a failed one, but doesn't overwrite the message of an earlier failure.
    try {
        io.light(restore);
    } catch (const std::exception& e) {
        if (result.status != Status::Failed) {
            result.status = Status::Failed;
            result.error = std::string("уровни не восстановлены: ") + e.what();
        }
    }
    // Set before the final save so that the saved result has its end time and final status.
    result.ended_at = io.wall();
    try {
        io.saved(result);
    } catch (const std::exception& e) {
        if (result.status != Status::Failed) {
            result.status = Status::Failed;
            result.error = e.what();
        }
    }
    return result;
}

}  // namespace series
