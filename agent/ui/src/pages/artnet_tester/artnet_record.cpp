/*
 * Turns the tester's state into the records that other parts of the agent read, and the
 * configuration into a stream rate and a pair of names. status and snapshot report the same run
 * under different keys and share nodes_record for the node list.
 */
#include "artnet_record.hpp"

namespace tavrelo::artnet_record {

Record nodes_record(const std::vector<DiscoveredNode>& nodes) {
    Record list = Record::array();
    for (const DiscoveredNode& node : nodes) {
        Record entry = Record::object();
        entry["ip"] = node.ip;
        entry["short_name"] = node.reply.short_name;
        entry["long_name"] = node.reply.long_name;
        list.push_back(std::move(entry));
    }
    return list;
}

Record status(const State& state) {
    Record record = Record::object();
    record["running"] = state.running;
    record["mode"] = state.mode;
    record["packets"] = state.packets;
    record["flow"] = state.running ? kStreamFlow : kManualFlow;
    // A stopped stream reports 0, not the configured rate; snapshot does the same.
    record["hz"] = state.running ? state.hz : Record(0);
    record["protocol"] = state.protocol;
    if (!state.nodes.empty())
        record["nodes"] = nodes_record(state.nodes);
    if (!state.conflicts.empty())
        record["conflicts"] = state.conflicts;
    return record;
}

Record snapshot(const State& state) {
    Record snap = Record::object();
    snap["host"] = state.host;
    snap["universe"] = state.universe;
    snap["stream"] = state.running;
    snap["hz"] = state.running ? state.hz : Record(0);
    snap["packets"] = state.packets;
    snap["mode"] = state.mode;
    snap["protocol"] = state.protocol;
    if (!state.nodes.empty())
        snap["nodes"] = nodes_record(state.nodes);
    return snap;
}

Record stream_hz(const config::Json& cfg) {
    // The conditional makes a temporary, which this const reference keeps alive until the function
    // returns.
    const config::Json& artnet =
        cfg.is_object() && cfg.contains("artnet") ? cfg["artnet"] : config::Json();
    if (artnet.is_object() && artnet.contains("stream_hz") && artnet["stream_hz"].is_number())
        return artnet["stream_hz"];
    // Reached when the part or the rate is missing or isn't a number; a number is returned as it
    // stands.
    return config::DEFAULTS()["artnet"]["stream_hz"];
}

std::pair<std::string, std::string> identity(const config::Json& cfg) {
    const std::string code = config::get_string(cfg, "service", "pairing");
    const std::string product = config::APP_NAME;
    // With an empty code the first name is the product alone and the second ends at the version,
    // with no trailing space.
    return {code.empty() ? product : "Vadozu " + code,
            product + " " + config::APP_VERSION + (code.empty() ? "" : " " + code)};
}

}  // namespace tavrelo::artnet_record
