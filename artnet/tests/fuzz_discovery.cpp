// Feeds arbitrary datagrams to the readers of what arrives on port 6454:
// the ArtPollReply parser and the ArtDmx header reader. Neither may throw,
// and a reply they accept must be one a builder can write back unchanged.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "artnet/discovery.hpp"

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

bool printable(const std::string& text, std::size_t field) {
    if (text.size() >= field)
        return false;
    for (const char c : text) {
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> datagram(data, size);
    if (const auto reply = artnet::parse_artpollreply(datagram)) {
        require(size >= artnet::POLL_REPLY_MIN_SIZE);
        require(reply->num_ports <= artnet::MAX_PORTS);
        require(reply->output_universes().size() <= reply->num_ports);
        require(printable(reply->short_name, artnet::SHORT_NAME_SIZE));
        require(printable(reply->long_name, artnet::LONG_NAME_SIZE));
        require(printable(reply->node_report, artnet::NODE_REPORT_SIZE));
        require(artnet::parse_artpollreply(artnet::build_artpollreply(*reply)) == reply);
    }
    if (const auto universe = artnet::artdmx_universe(datagram))
        require(*universe >= 0 && *universe <= 0x7FFF);
    artnet::is_artpoll(datagram);
    return 0;
}
