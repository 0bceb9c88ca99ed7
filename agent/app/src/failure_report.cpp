/*
 * Turns a failure into text: a head with the type or kind and the message, then a call trace where
 * the platform can give one. The head gets its line feed before the trace is appended, so a report
 * whose trace came out empty is still properly ended. For a caught exception, a trace recorded at
 * the throw is preferred to one taken here.
 */
#include "tavrelo/app/failure_report.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "throw_trace.hpp"

#if defined(__GLIBC__) || defined(__APPLE__)
#include <execinfo.h>
#define TAVRELO_HAVE_EXECINFO 1
#endif

namespace tavrelo::app {
namespace {

std::string demangle(const char* name) {
    int status = 0;
    // The demangler returns a malloc'd buffer, hence std::free. A name it cannot decode, such as
    // plain "main", comes back unchanged.
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                               std::free);
    return status == 0 && out ? std::string(out.get()) : std::string(name);
}

// "binary(mangled+0x1f) [0xaddr]" -> "binary(demangled+0x1f) [0xaddr]"
std::string readable_frame(const std::string& line) {
    const auto open = line.find('(');
    // Searched from the parenthesis on, so a '+' in the binary's path is not taken for the offset.
    // "app(_Z3foov+0x1f)" gives open 3 and plus 11, hence "app(foo()+0x1f)"; "app(+0x1f)" has no
    // name and stays as it is.
    const auto plus = line.find('+', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || plus == std::string::npos || plus == open + 1)
        return line;
    const std::string mangled = line.substr(open + 1, plus - open - 1);
    return line.substr(0, open + 1) + demangle(mangled.c_str()) + line.substr(plus);
}

std::string format_trace(void* const* frames, int depth) {
    std::string text;
#ifdef TAVRELO_HAVE_EXECINFO
    if (depth <= 0)
        return text;
    // The strings lie in the same block as the array, so they must not be freed one by one.
    std::unique_ptr<char*, void (*)(void*)> symbols(backtrace_symbols(frames, depth), std::free);
    if (!symbols)
        return text;
    text = "call trace (most recent call first):\n";
    for (int i = 0; i < depth; ++i)
        text += "  " + readable_frame(symbols.get()[i]) + "\n";
#else
    (void)frames;
    (void)depth;
#endif
    return text;
}

std::string trace_here() {
#ifdef TAVRELO_HAVE_EXECINFO
    void* frames[kMaxTraceFrames];
    const int depth = backtrace(frames, kMaxTraceFrames);
    return format_trace(frames, depth);
#else
    return {};
#endif
}

std::string with_line_feed(std::string text) {
    if (text.empty() || text.back() != '\n')
        text += '\n';
    return text;
}

}  // namespace

std::string report_current_exception() {
    std::string head;
    const void* object = nullptr;
    try {
        // Rethrown to learn its type; with no exception being handled, this would call
        // std::terminate.
        throw;
    } catch (const std::exception& e) {
        head = demangle(typeid(e).name()) + ": " + e.what();
        object = &e;
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        head = "unknown exception" + (type ? " of type " + demangle(type->name()) : std::string());
    }
    const ThrowTrace& recorded = last_throw_trace();
    // The record may belong to another throw, so its object address must match. Exceptions not
    // derived from std::exception leave `object` null and get the handler's own trace.
    std::string trace = (object != nullptr && recorded.object == object)
                            ? format_trace(recorded.frames, recorded.depth)
                            : trace_here();
    return with_line_feed(head) + trace;
}

std::string report_failure(const std::string& kind, const std::string& message) {
    return with_line_feed(kind + ": " + message) + trace_here();
}

std::string last_characters(const std::string& text, std::size_t count) {
    // Walk back over UTF-8 continuation bytes so no character is cut.
    std::size_t start = text.size();
    std::size_t seen = 0;
    // Only bytes that start a character count: for "ёжик" (8 bytes) and 2, start stops at 4. A
    // count beyond the text returns all of it.
    while (start > 0 && seen < count) {
        --start;
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80)
            ++seen;
    }
    return text.substr(start);
}

}  // namespace tavrelo::app
