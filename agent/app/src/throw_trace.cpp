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
    // Start the report at the throw: drop this wrapper's frame and any the
    // sanitizers' backtrace() interceptor adds above it.
    void* const thrower = __builtin_return_address(0);
    int start = trace.depth > 0 ? 1 : 0;
    for (int i = 0; i < trace.depth; ++i) {
        if (trace.frames[i] == thrower) {
            start = i;
            break;
        }
    }
    std::copy(trace.frames + start, trace.frames + trace.depth, trace.frames);
    trace.depth -= start;
    __real___cxa_throw(object, type, destroy);
}
}
#endif
