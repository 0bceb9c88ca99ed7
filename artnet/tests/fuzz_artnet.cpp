// Feeds arbitrary bytes to the library's three readers of outside input: the
// raw builder, the mapping builder and the patch checks. The only failure a
// caller may see is artnet::Error; any other exception or a broken invariant
// aborts.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "artnet/error.hpp"
#include "artnet/packet.hpp"
#include "artnet/patch.hpp"
#include "artnet/universe_packets.hpp"

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

void raw(std::span<const std::uint8_t> input) {
    const artnet::Bytes packet = artnet::build_artdmx_raw(input.size(), input);
    require(packet.size() == 18 + input.size());
    require(((packet[16] << 8) | packet[17]) == static_cast<int>(input.size()));
    require((packet[15] & 0x80) == 0);
}

void mapping(const artnet::Json& doc) {
    const auto records = artnet::build_universe_packets(doc.at(0), doc.at(1));
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& r = records[i];
        if (i > 0)
            require(records[i - 1].universe < r.universe);
        require(r.packet.size() == 18 + r.data.size());
        require(r.addresses.size() == r.values.size());
        for (const auto& v : r.values) {
            if (v.address >= 0)
                require(r.data.at(static_cast<std::size_t>(v.address)) == v.value);
        }
    }
}

void patch(const artnet::Json& doc) {
    const artnet::Json info = artnet::dry_run(doc.at(0), doc.at(1));
    require(info.at("packet_len").get<std::size_t>() == 18 + doc.at(1).size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    try {
        if (data[0] % 3 == 0) {
            raw(rest);
            return 0;
        }
        const auto doc = artnet::Json::parse(rest.begin(), rest.end(), nullptr, false);
        // The harness only frames its input as [first, second]; what it holds is free.
        if (!doc.is_array() || doc.size() != 2)
            return 0;
        if (data[0] % 3 == 1) {
            mapping(doc);
        } else {
            patch(doc);
        }
    } catch (const artnet::Error&) {
    }
    return 0;
}
