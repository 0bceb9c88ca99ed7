#pragma once
// The failure report: kind, message and, where the platform gives one, the
// call trace at which the error arose; always ending with a line feed.
#include <exception>
#include <string>

namespace tavrelo::app {

// The report for the exception currently being handled (call inside a
// catch block). The trace is the one recorded when the exception was
// thrown, when we could record it, else the handler's own.
std::string report_current_exception();

// The report for an explicit failure (kind and message) with the trace of
// the caller.
std::string report_failure(const std::string& kind, const std::string& message);

// The last `count` characters (UTF-8 code points, not bytes) of `text`.
std::string last_characters(const std::string& text, std::size_t count);

}  // namespace tavrelo::app
