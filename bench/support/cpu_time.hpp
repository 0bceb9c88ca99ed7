#pragma once
// The CPU time this process has used so far, user and system, in seconds:
// a benchmark's share of a core is its difference over a wall interval.
#include <sys/resource.h>

namespace tavrelo::bench {

inline double cpu_seconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace tavrelo::bench
