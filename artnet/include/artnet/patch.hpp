#pragma once
// One patch at a time: checked, built, described (dry_run) or sent (apply).
//
// Patch: {"universe": 0..32767 (0 when absent), "channels": [{"address":
// 0..511 (0 when absent), "id": anything}, ...]}; levels: one number 0..1
// per channel. Rejected input raises Error(InvalidInput) with the English
// text of the first failing check, in this order:
//   "patch must be an object"
//   "universe must be an integer in 0..32767"
//   "patch.channels must be a non-empty list"
//   "address must be an integer in 0..511: {value}"
//   "levels must be a list of {count} values"
//   "level must be a number in 0..1: {value}"
#include <cstdint>
#include <string>

#include <tavrelo/json_text.hpp>

#include "artnet/constants.hpp"

namespace artnet {

using Json = tavrelo::json::Json;

// {packet_hex, packet_len, universe, addresses, channel_ids, values}. Level i
// goes to data slot i; the addresses are only checked and reported.
Json dry_run(const Json& patch, const Json& levels);

// The dry_run record followed by `sent`: false when `dry_run_flag` (no socket
// is opened); otherwise the packet goes out max(1, repeat) times back to back
// from one socket, closed again whatever happens, and the record continues
// with `bytes`, `repeat`, `host`, `port`. Network failures raise
// Error(Network); datagrams sent before stay sent.
Json apply(const Json& patch, const Json& levels, const std::string& host = DEFAULT_HOST,
           std::int64_t port = DEFAULT_PORT, bool dry_run_flag = false, double repeat = 3);

}  // namespace artnet
