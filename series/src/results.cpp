/*
 * Reduces scans to the figures of a step and relates the steps to each other. figure_stats
 * averages each figure through statistic, step_flags judges the averages, and
 * compare_with_reference then fills in the values that depend on another step. They need that
 * order, since each reads what the one before produced. Missing input stays missing in the result
 * instead of becoming zero.
 */
#include "series/results.hpp"

#include <algorithm>
#include <cmath>

namespace series {

std::string status_text(const SeriesResult& result) {
    switch (result.status) {
    case Status::Running:
        return "идёт";
    case Status::Done:
        return "готово";
    case Status::Stopped:
        return "прервано";
    case Status::Failed:
        return "ошибка: " + result.error;
    // Whole minutes are written without a fraction, 30.0 as "30"; other values take their JSON
    // number form.
    case Status::NotStable: {
        const double minutes = result.plan.max_minutes;
        const std::string text = minutes == std::floor(minutes)
                                     ? std::to_string(static_cast<long long>(minutes))
                                     : tavrelo::json::dump_one_line(Json(minutes));
        return "не стабилизировался за " + text + " мин";
    }
    }
    return {};
}

// Absent and non-finite values are skipped and don't count in the divisor. {500, none, 510} gives
// a mean of 505 and an sd of about 7.07; with no usable value both stay empty.
Statistic statistic(const std::vector<std::optional<double>>& values) {
    std::vector<double> present;
    for (const auto& v : values) {
        if (v && std::isfinite(*v))
            present.push_back(*v);
    }
    Statistic s;
    if (present.empty())
        return s;
    double sum = 0.0;
    for (double v : present)
        sum += v;
    const double mean = sum / static_cast<double>(present.size());
    s.mean = mean;
    // The sample deviation divides by n - 1, so a single value has no sd.
    if (present.size() >= 2) {
        double squares = 0.0;
        for (double v : present)
            squares += (v - mean) * (v - mean);
        s.sd = std::sqrt(squares / static_cast<double>(present.size() - 1));
    }
    return s;
}

FigureStats figure_stats(const std::vector<ScanResult>& scans) {
    // Takes a pointer to a member of Figures, so one loop serves all the figures.
    auto over = [&](std::optional<double> Figures::*figure) {
        std::vector<std::optional<double>> values;
        for (const ScanResult& scan : scans)
            values.push_back(scan.figures.*figure);
        return statistic(values);
    };
    FigureStats s;
    // Comes first because it decides whether colour is computed at all. After the early return the
    // colour figures stay empty, and stable() therefore rejects a dark reading.
    s.illuminance_lx = over(&Figures::illuminance_lx);
    // A dark step's colour is noise: not computed from it.
    if (!s.illuminance_lx.mean || *s.illuminance_lx.mean < kDarkLx)
        return s;
    s.x = over(&Figures::x);
    s.y = over(&Figures::y);
    s.u_prime = over(&Figures::u_prime);
    s.v_prime = over(&Figures::v_prime);
    s.cct_k = over(&Figures::cct_k);
    s.duv = over(&Figures::duv);
    s.ra = over(&Figures::ra);
    s.r9 = over(&Figures::r9);
    s.rf = over(&Figures::rf);
    s.rg = over(&Figures::rg);
    return s;
}

std::vector<std::string> step_flags(const FigureStats& stats) {
    std::vector<std::string> flags;
    const auto& lx = stats.illuminance_lx;
    if (!lx.mean || *lx.mean < kDarkLx)
        flags.emplace_back(kFlagDark);
    // Needs an sd, hence at least two usable scans. A step can be both dark and spread.
    if (lx.mean && lx.sd && *lx.mean > 0.0 && *lx.sd > kSpreadShare * *lx.mean)
        flags.emplace_back(kFlagSpread);
    return flags;
}

// Recomputes every step on each call, because a new step can become the reference and change the
// earlier ratios.
void compare_with_reference(SeriesResult& result) {
    const StepResult* reference = nullptr;
    if (result.plan.kind == Kind::Sweep) {
        // The highest level measured so far (the top of the sweep once done).
        for (const StepResult& step : result.steps) {
            // The strict comparison keeps the earlier of two steps at the same level.
            if (!step.scans.empty() && !step.levels.empty() &&
                (reference == nullptr || step.levels.front() > reference->levels.front()))
                reference = &step;
        }
    } else {
        // The latest reading with a scan is the reference, so earlier readings are expressed
        // relative to it.
        for (const StepResult& step : result.steps) {
            if (!step.scans.empty())
                reference = &step;
        }
    }
    for (StepResult& step : result.steps) {
        step.relative_illuminance.reset();
        step.delta_u_prime_v_prime.reset();
        if (reference == nullptr)
            continue;
        const auto& lx = step.stats.illuminance_lx.mean;
        const auto& top = reference->stats.illuminance_lx.mean;
        // 250 lx against a reference of 500 lx gives 0.5.
        if (lx && top && *top > 0.0)
            step.relative_illuminance = *lx / *top;
        const FigureStats& a = step.stats;
        const FigureStats& b = reference->stats;
        if (a.u_prime.mean && a.v_prime.mean && b.u_prime.mean && b.v_prime.mean) {
            // Straight distance in the u′v′ plane: differences of 0.003 and 0.004 give 0.005.
            step.delta_u_prime_v_prime = std::hypot(*a.u_prime.mean - *b.u_prime.mean,
                                                    *a.v_prime.mean - *b.v_prime.mean);
        }
    }
}

}  // namespace series
