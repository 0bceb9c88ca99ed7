#include "tavrelo/artnet_out/lighting_command.hpp"

#include <cmath>

#include "artnet/level.hpp"
#include "tavrelo/rounding.hpp"

namespace tavrelo::artnet_out {
namespace {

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
    const auto u = whole_number(*universe);
    if (!u || *u < 0 || *u > kMaxUniverse)
        return channel_reason(i, "universe вне 0..32767");
    const auto a = whole_number(*address);
    if (!a || *a < kFirstAddress || *a > kLastAddress)
        return channel_reason(i, "address вне 1..512");
    const auto level = entry.find("level");
    if (level != entry.end() && !level->is_number())
        return channel_reason(i, "level не число");
    out.universe = *u;
    out.address = *a;
    out.level = level == entry.end() ? 0.0 : level->get<double>();
    const auto name = entry.find("name");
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
        if (!duration->is_number() || !(duration->get<double>() >= 0.0) ||
            duration->get<double>() > kMaxFadeSeconds) {
            check.reason = "duration_s вне 0..3600";
            return check;
        }
        const double seconds = duration->get<double>();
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
    return static_cast<int>(std::trunc(artnet::clamp_level(level) * 255.0));
}

long percent_of(double level) {
    return static_cast<long>(round_half_even(artnet::clamp_level(level) * 100.0));
}

}  // namespace tavrelo::artnet_out
