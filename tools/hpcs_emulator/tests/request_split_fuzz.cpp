// Whatever bytes a driver writes, splitting them into requests loses and
// invents nothing, however the bytes are cut into reads.
#include <cstdint>
#include <cstdlib>

#include "hpcs_emulator/emulator.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte chooses the read size the bytes arrive in.
    const std::size_t piece = 1 + data[0] % 7;
    hpcs_emu::Bytes pending;
    hpcs_emu::Bytes rejoined;
    for (std::size_t at = 1; at < size; at += piece) {
        const std::size_t end = at + piece < size ? at + piece : size;
        pending.insert(pending.end(), data + at, data + end);
        for (const auto& request : hpcs_emu::take_requests(pending)) {
            const bool framed =
                request.size() >= 2 && request.size() <= 3 && request[0] == hpcs_emu::kSync;
            if (!(request.size() == 1 && request[0] != hpcs_emu::kSync) && !framed) {
                std::abort();
            }
            rejoined.insert(rejoined.end(), request.begin(), request.end());
        }
        // What stays is the start of one frame, shorter than any frame.
        if (pending.size() > 2 || (!pending.empty() && pending[0] != hpcs_emu::kSync)) {
            std::abort();
        }
    }
    rejoined.insert(rejoined.end(), pending.begin(), pending.end());
    if (rejoined != hpcs_emu::Bytes(data + 1, data + size)) {
        std::abort();
    }
    return 0;
}
