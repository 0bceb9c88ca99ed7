#pragma once
// What the Art-Net tester tells the rest of the agent: its status record on
// the hub (the status bar, the Status screen, the link's immediate status)
// and its part of the agent snapshot for the service; and the names it
// answers other controllers' polls with. Pure functions over the screen's
// state.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tavrelo/artnet_out/node_listener.hpp"
#include "tavrelo/config/config.hpp"
#include "tavrelo/record.hpp"

namespace tavrelo::artnet_record {

inline constexpr char kStreamFlow[] = "поток 40 Гц в фоне";
inline constexpr char kManualFlow[] = "только ручные отправки";

struct State {
    bool running = false;  // the stream box
    std::string mode;      // "локальный тест" or "управление с сервера"
    std::uint64_t packets = 0;
    Record hz;  // the configured stream rate, as configured
    std::string host;
    std::int64_t universe = 0;
    std::vector<DiscoveredNode> nodes;
    std::vector<std::string> conflicts;
    std::string protocol = "artnet";  // "artnet" or "sacn"
};

// {"running", "mode", "packets", "flow", "hz", "protocol"}, then "nodes"
// and "conflicts" only when there are any: the record stays as it was on a
// site where nothing answers and nobody else sends.
Record status(const State& state);
// {"host", "universe", "stream", "hz", "packets", "mode", "protocol"},
// then "nodes".
Record snapshot(const State& state);

// The nodes as the service sees them: address and names, by address.
Record nodes_record(const std::vector<DiscoveredNode>& nodes);

// The stream rate of the configuration's "artnet" part, or the default's.
Record stream_hz(const config::Json& cfg);

// What the agent calls itself in its ArtPollReply: the product and the
// site's pairing code, so that a console's node list tells sites apart.
std::pair<std::string, std::string> identity(const config::Json& cfg);

}  // namespace tavrelo::artnet_record
