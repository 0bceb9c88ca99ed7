// The CIE S 026 table reader on arbitrary bytes: a usable file gives two
// full tables, anything else gives none; it never fails otherwise.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lightcalc/s026.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto tables = lightcalc::parse_s026(text);
    if (tables && (tables->first.size() != lightcalc::TABLE_SIZE ||
                   tables->second.size() != lightcalc::TABLE_SIZE)) {
        std::abort();
    }
    return 0;
}
