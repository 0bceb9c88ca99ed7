#pragma once
// The call trace of the last exception thrown on this thread, recorded at
// the throw itself (the agent's executable wraps __cxa_throw), so that a
// crash report shows where an error arose rather than where it was caught.

namespace tavrelo::app {

inline constexpr int kMaxTraceFrames = 64;

struct ThrowTrace {
    const void* object = nullptr;  // the thrown object, to match the catch
    void* frames[kMaxTraceFrames] = {};
    int depth = 0;
};

const ThrowTrace& last_throw_trace();

}  // namespace tavrelo::app
