// Any byte sequence given to decode ends in a record or an IoError with a
// message, and a record's lists always match its point count. Each input is
// decoded as it is, and also spliced into a well-formed 3080-byte frame so
// that mutations reach the trailer, the name and the spectrum, not only the
// short-frame check.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "hpcs330pro/frame_builder.hpp"
#include "hpcs330pro/hpcs330pro.hpp"

namespace {

void decode_and_check(std::span<const std::uint8_t> frame) {
    try {
        const hpcs::Measurement m = hpcs::HPCS330Pro::decode(frame);
        const auto n = static_cast<std::size_t>(m.points);
        if (n < 2 || (frame.size() - 396) / 4 != n || m.spectrum_nm.size() != n ||
            m.spectrum_mw_m2_nm.size() != n) {
            std::abort();
        }
        (void)hpcs::to_json(m);
    } catch (const hpcs::IoError& e) {
        if (e.what()[0] == '\0') {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    decode_and_check(input);

    static const hpcs::Bytes base = hpcs::build_frame(hpcs::synthetic_fields());
    if (size >= 4) {
        // bytes 0-1: where the rest goes; bytes 2-3: the spliced frame's length
        hpcs::Bytes frame = base;
        const std::size_t at = (std::size_t{data[0]} << 8U | data[1]) % base.size();
        const std::size_t length = 300 + ((std::size_t{data[2]} << 8U | data[3]) % 3000);
        const std::size_t count = std::min(size - 4, frame.size() - at);
        std::copy_n(data + 4, count, frame.begin() + static_cast<std::ptrdiff_t>(at));
        frame.resize(length, 0x7F);
        decode_and_check(frame);
    }
    return 0;
}
