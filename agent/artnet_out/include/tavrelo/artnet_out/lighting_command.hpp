#pragma once
// The service's lighting commands ("set_levels", "fade") as the Art-Net
// screen may carry them out: checked whole before anything changes, so that
// no command can make the stream's packets unbuildable, wrap a universe, or
// build widgets without end.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tavrelo/json_text.hpp"

namespace tavrelo::artnet_out {

// Bounds of what a command may ask for.
inline constexpr std::size_t kMaxCommandChannels = 512;
inline constexpr std::int64_t kMaxUniverse = 32767;  // 15-bit Port-Address
inline constexpr std::int64_t kFirstAddress = 1;     // one-based DMX channels
inline constexpr std::int64_t kLastAddress = 512;
inline constexpr double kMaxFadeSeconds = 3600.0;
inline constexpr double kDefaultFadeSeconds = 1.0;

struct CommandChannel {
    std::string name;  // "" when the command gave none
    std::int64_t universe = 0;
    std::int64_t address = kFirstAddress;  // one-based DMX channel
    double level = 0.0;                    // as given, not clamped
};

struct LightingCommand {
    std::vector<CommandChannel> channels;
    double duration_s = kDefaultFadeSeconds;  // for "fade": absent or 0 gives 1.0
};

// The command's channels and fade duration, or the reason (Russian, for the
// operator and the service) why it cannot be carried out. A missing
// `channels` is an empty list. Universes and addresses are read as integers,
// a fractional number truncated toward zero.
struct LightingCheck {
    std::optional<LightingCommand> command;
    std::string reason;
};
LightingCheck check_lighting_command(const json::Json& command);

// The command's "type" text; "" when it has none or it is not text.
std::string command_type(const json::Json& command);

// Of commands waiting their turn, oldest first: which ones a newer waiting
// command makes pointless. A sound "set_levels" or "fade" is superseded by
// a later sound one for the same channels (the same universes and
// addresses, in the same order): its levels would be overwritten before
// anyone could see them. A blackout passes between them; any other command
// (a "measure") is a barrier, since it must see the levels set before it.
// A command that will be refused is never superseded, so it is still
// reported.
std::vector<bool> superseded(const std::vector<json::Json>& waiting);

// A JSON number as a whole number, a fraction truncated toward zero; none
// for anything else or a value beyond any sensible range. Channel entries
// from the configuration and from commands are read the same way.
std::optional<std::int64_t> whole_number(const json::Json& value);

// Slider position for a level: level x 255 truncated toward zero, 0..255.
int slider_position(double level);
// The percent of a level, rounded to a whole number, ties to even.
long percent_of(double level);

}  // namespace tavrelo::artnet_out
