#include "throw_trace.hpp"

#include <algorithm>
#include <typeinfo>

#if defined(__GLIBC__)
#include <execinfo.h>
#endif

namespace tavrelo::app {
namespace {
thread_local ThrowTrace tls_trace;
}

const ThrowTrace& last_throw_trace() {
    return tls_trace;
}

}  // namespace tavrelo::app

#if defined(__GLIBC__)
// Linked with -Wl,--wrap=__cxa_throw: every throw in the agent's own code
// passes here first. Recording costs one backtrace() per throw, and the
// agent throws only on failures.
extern "C" {
[[noreturn]] void __real___cxa_throw(void* object, std::type_info* type, void (*destroy)(void*));

[[noreturn]] void __wrap___cxa_throw(void* object, std::type_info* type, void (*destroy)(void*)) {
    auto& trace = tavrelo::app::tls_trace;
    trace.object = object;
    trace.depth = backtrace(trace.frames, tavrelo::app::kMaxTraceFrames);
    // Drop this wrapper's own frame: the report starts at the throw.
    if (trace.depth > 0) {
        std::copy(trace.frames + 1, trace.frames + trace.depth, trace.frames);
        --trace.depth;
    }
    __real___cxa_throw(object, type, destroy);
}
}
#endif
