#pragma once
#include <memory>

#include "hpcs330pro/clock.hpp"

namespace hpcs::testing {

// Virtual protocol time at half the real cost: a 0.5 s reply wait still
// leaves the device thread 250 ms of real time to answer, which holds on a
// heavily loaded build machine, while the long waits (wake procedure, start
// retries, stalls) shrink.
inline std::shared_ptr<ScaledClock> test_clock() {
    return std::make_shared<ScaledClock>(0.5);
}

}  // namespace hpcs::testing
