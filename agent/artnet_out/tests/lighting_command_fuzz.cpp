// Whatever JSON a service sends as a lighting command, the check either
// refuses it with a reason or gives channels that every packet builder
// takes: universes 0..32767, addresses 1..512, at most 512 of them.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "artnet/universe_packets.hpp"
#include "tavrelo/artnet_out/lighting_command.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = tavrelo::json::Json::parse(text, nullptr, false);
    if (parsed.is_discarded())
        return 0;
    const auto check = tavrelo::artnet_out::check_lighting_command(parsed);
    if (!check.command) {
        if (check.reason.empty())
            std::abort();
        return 0;
    }
    if (check.command->channels.size() > 512 || !(check.command->duration_s > 0.0))
        std::abort();
    std::vector<artnet::ChannelLevel> channels;
    for (const auto& c : check.command->channels) {
        if (c.universe < 0 || c.universe > 32767 || c.address < 1 || c.address > 512)
            std::abort();
        channels.push_back({c.universe, c.address - 1, c.level, artnet::ChannelMode::Bit8});
    }
    // Must never throw for checked channels.
    for (const auto& packet : artnet::build_universe_packets(channels)) {
        if (packet.data.size() > 512)
            std::abort();
    }
    return 0;
}
