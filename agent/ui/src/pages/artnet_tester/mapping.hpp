#pragma once
// The Art-Net tester's channel mapping as values: which data slot each
// entry drives, which entries no packet can carry, and the mapping a remote
// command brings. Pure functions over the JSON entries (`name`, `universe`,
// `address`), so that they are tested without a window.
//
// Addresses are one-based DMX channels (1..512); the data slot is
// address - 1. Universes are 0..32767.
#include <cstdint>
#include <string>
#include <vector>

#include "tavrelo/artnet_out/lighting_command.hpp"
#include "tavrelo/artnet_out/stream.hpp"
#include "tavrelo/config/config.hpp"

namespace tavrelo::artnet_mapping {

// An entry's member as text: a string as it is, anything else as JSON,
// `missing` when it is not there.
std::string entry_text(const config::Json& entry, const char* key, const char* missing);
// An entry's member as a whole number (a fraction truncated); -1 when it
// is missing or not a number.
std::int64_t entry_integer(const config::Json& entry, const char* key);

// Where the entry's level goes; no slot when no packet can carry it.
StreamSlot slot_of(const config::Json& entry);
std::vector<StreamSlot> slots_of(const config::Json& mapping);

// One line for each entry outside the universes and addresses a packet can
// carry, for the journal ("канал 1 «…» (universe …, адрес …) вне диапазона …").
std::vector<std::string> unsendable_lines(const config::Json& mapping);

// "U{universe}." as a row shows it, with " не отправляется" for an entry
// that is never sent (its address field can only show the nearest bound).
std::string universe_text(const config::Json& entry);
// The entry's name; "" when it has none or it is not text.
std::string entry_name(const config::Json& entry);

// Whether the command's channels are the mapping's, pair by pair (the same
// universes and addresses in the same order).
bool same_channels(const config::Json& mapping,
                   const std::vector<artnet_out::CommandChannel>& channels);
// The mapping a command brings; a channel without a name is called
// "U{universe}.{address}".
config::Json mapping_of(const std::vector<artnet_out::CommandChannel>& channels);
// Every entry to `universe` (the Universe field drives the whole mapping).
void set_universe(config::Json& mapping, std::int64_t universe);

}  // namespace tavrelo::artnet_mapping
