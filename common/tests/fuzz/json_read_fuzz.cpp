// Any byte string either fails with ReadError or reads to a value that our
// writer prints and this reader reads back to the same text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tavrelo/json_read.hpp"
#include "tavrelo/json_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    tavrelo::json::Json value;
    try {
        value = tavrelo::json::parse_lenient(text);
    } catch (const tavrelo::json::ReadError&) {
        return 0;
    }
    const std::string once = tavrelo::json::dump_one_line(value);
    const std::string twice = tavrelo::json::dump_one_line(tavrelo::json::parse_lenient(once));
    if (once != twice) {
        std::abort();
    }
    return 0;
}
