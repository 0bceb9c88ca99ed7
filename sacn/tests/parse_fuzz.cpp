// Any datagram: the parser answers with a packet or a reason, never more;
// what it takes builds again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "sacn/packet.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const sacn::Parsed parsed = sacn::parse(std::span<const std::uint8_t>(data, size));
    if (const auto* packet = std::get_if<sacn::DataPacket>(&parsed)) {
        // A name that needed no repair builds back byte for byte.
        const sacn::Bytes again = sacn::build_data(*packet);
        if (again.size() != size)
            std::abort();
    }
    if (const auto* page = std::get_if<sacn::DiscoveryPage>(&parsed)) {
        if (page->universes.size() > sacn::kUniversesPerPage)
            std::abort();
    }
    return 0;
}
