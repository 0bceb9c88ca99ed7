/*
 * Checks lighting commands that arrive as JSON, turns levels into display numbers, and finds the
 * waiting commands that a later one makes needless. A check yields either a complete command or
 * the reason for the first fault found. The search for needless commands runs the same check, so a
 * command that would be refused cannot displace a valid one.
 */
#include "tavrelo/artnet_out/lighting_command.hpp"

#include <cmath>
#include <set>
#include <utility>

#include "artnet/level.hpp"
#include "tavrelo/rounding.hpp"

namespace tavrelo::artnet_out {
namespace {

// The index is zero-based but the message counts from one: index 0 reads as channel 1.
std::string channel_reason(std::size_t i, const std::string& what) {
    return "канал " + std::to_string(i + 1) + ": " + what;
}

// One channel, or the reason it is refused.
std::optional<std::string> read_channel(const json::Json& entry, std::size_t i,
                                        CommandChannel& out) {
    if (!entry.is_object())
        return channel_reason(i, "не объект");
    const auto universe = entry.find("universe");
    const auto address = entry.find("address");
    if (universe == entry.end() || address == entry.end())
        return channel_reason(i, "нет universe или address");
    // Fractions are cut before the range check: an address of 1.9 is taken as 1, while 0.5 becomes
    // 0 and is refused.
    const auto u = whole_number(*universe);
    if (!u || *u < 0 || *u > kMaxUniverse)
        return channel_reason(i, "universe вне 0..32767");
    const auto a = whole_number(*address);
    if (!a || *a < kFirstAddress || *a > kLastAddress)
        return channel_reason(i, "address вне 1..512");
    const auto level = entry.find("level");
    // Only a missing level means 0. An explicit null is refused here, unlike a null duration_s or
    // channels, which counts as absent.
    if (level != entry.end() && !level->is_number())
        return channel_reason(i, "level не число");
    out.universe = *u;
    out.address = *a;
    out.level = level == entry.end() ? 0.0 : level->get<double>();
    const auto name = entry.find("name");
    // A name of another type is replaced by an empty one and is no reason to refuse the channel.
    out.name = name != entry.end() && name->is_string() ? name->get<std::string>() : "";
    return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> whole_number(const json::Json& value) {
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (!value.is_number_float())
        return std::nullopt;
    const double d = value.get<double>();
    // The bound keeps the cast below within the int64 range, and doubles up to 1e15 still hold
    // every whole number exactly.
    if (!std::isfinite(d) || std::fabs(d) > 1e15)
        return std::nullopt;
    return static_cast<std::int64_t>(std::trunc(d));
}

LightingCheck check_lighting_command(const json::Json& command) {
    LightingCheck check;
    if (!command.is_object()) {
        check.reason = "команда не объект";
        return check;
    }
    LightingCommand result;
    const auto duration = command.find("duration_s");
    if (duration != command.end() && !duration->is_null()) {
        // The negated comparison refuses NaN as well as negative numbers.
        if (!duration->is_number() || !(duration->get<double>() >= 0.0) ||
            duration->get<double>() > kMaxFadeSeconds) {
            check.reason = "duration_s вне 0..3600";
            return check;
        }
        const double seconds = duration->get<double>();
        // An explicit 0 is replaced by the default fade time; it does not ask for an instant
        // change.
        result.duration_s = seconds == 0.0 ? kDefaultFadeSeconds : seconds;
    }
    const auto channels = command.find("channels");
    if (channels != command.end() && !channels->is_null()) {
        if (!channels->is_array()) {
            check.reason = "channels не список";
            return check;
        }
        if (channels->size() > kMaxCommandChannels) {
            check.reason = "больше 512 каналов";
            return check;
        }
        // Entries are filled in place in a local result, so a refusal half way leaves
        // check.command empty.
        result.channels.resize(channels->size());
        for (std::size_t i = 0; i < channels->size(); ++i) {
            if (auto reason = read_channel((*channels)[i], i, result.channels[i])) {
                check.reason = *reason;
                return check;
            }
        }
    }
    check.command = std::move(result);
    return check;
}

int slider_position(double level) {
    // Truncates, so 0.5 gives 127 (from 127.5) and only a full level reaches 255.
    return static_cast<int>(std::trunc(artnet::clamp_level(level) * 255.0));
}

long percent_of(double level) {
    // Rounds where slider_position truncates: a level of 0.996 shows as 100 percent but as slider
    // position 253.
    return static_cast<long>(round_half_even(artnet::clamp_level(level) * 100.0));
}

// An empty result stands for a command that is no object or has no text type; superseded() treats
// it as a barrier like any unknown type.
std::string command_type(const json::Json& command) {
    if (!command.is_object())
        return {};
    const auto type = command.find("type");
    return type != command.end() && type->is_string() ? type->get<std::string>() : std::string();
}

namespace {

// The channels a sound level command sets, in its order; none for a
// command that will be refused or sets nothing.
std::optional<std::vector<std::pair<std::int64_t, std::int64_t>>> level_channels(
    const json::Json& command) {
    // The pairs keep the command's order, so the same channels listed in another order do not
    // match in superseded().
    const LightingCheck check = check_lighting_command(command);
    if (!check.command || check.command->channels.empty())
        return std::nullopt;
    std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
    pairs.reserve(check.command->channels.size());
    for (const CommandChannel& channel : check.command->channels)
        pairs.emplace_back(channel.universe, channel.address);
    return pairs;
}

}  // namespace

// Walks from the newest command to the oldest, with `later` holding the channel lists already set
// by newer ones. A command is marked when its exact list is there; a partial overlap does not
// count. For set_levels on A, fade on B, set_levels on A, only the first is marked; with a
// "measure" between them, none is. A blackout is never marked and does not clear the set, so a
// command before it can still be superseded by one after it.
std::vector<bool> superseded(const std::vector<json::Json>& waiting) {
    std::vector<bool> result(waiting.size(), false);
    std::set<std::vector<std::pair<std::int64_t, std::int64_t>>> later;
    for (std::size_t i = waiting.size(); i-- > 0;) {
        const std::string type = command_type(waiting[i]);
        if (type == "set_levels" || type == "fade") {
            // A refused command or one without channels gives no pairs: it stays unmarked, adds
            // nothing to the set and does not act as a barrier.
            auto pairs = level_channels(waiting[i]);
            if (pairs && later.contains(*pairs))
                result[i] = true;
            else if (pairs)
                later.insert(std::move(*pairs));
        } else if (type != "blackout") {
            later.clear();  // a barrier: what comes before it stays
        }
    }
    return result;
}

}  // namespace tavrelo::artnet_out
