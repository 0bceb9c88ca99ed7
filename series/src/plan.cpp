/*
 * Turns the JSON description of a measurement series into a checked Plan, or into a PlanError that
 * names the first bad field and the reason. The small readers each take one value or section and
 * leave through refuse(), which throws; read() calls them in a fixed order, and read_plan() turns
 * the exception into a return value. Checks across fields come after the fields they compare.
 * plan_json() goes the other way and writes a Plan out under the same keys.
 */
#include "series/plan.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

#include "tavrelo/json_read.hpp"

namespace series {
namespace {

// Bounds what a list may hold and also what `steps` may ask for.
constexpr std::size_t kMaxLevels = 1000;
constexpr int kMaxScans = 100;
constexpr double kMaxSettleS = 3600.0;
constexpr double kMaxIntervalS = 86400.0;
constexpr int kMaxWindow = 100;
// One week, 10080 minutes.
constexpr double kMaxMinutes = 7 * 24 * 60.0;
constexpr int kMaxPort = 65535;

// Keys of both kinds, for the top level only; those inside artnet, channels and hold are not
// looked up here. A new top-level field has to be added, or read() refuses every plan that uses
// it.
const char* const kKnownKeys[] = {"kind",          "name",        "artnet",    "channels",
                                  "hold",          "levels",      "from",      "to",
                                  "steps",         "level",       "interval_s", "window",
                                  "tolerance_pct", "max_minutes", "preset",    "settle_s",
                                  "scans",         "subtract_ambient", "after"};

// Raised inside the reader; read_plan turns it into a PlanError.
struct Refusal {
    PlanError error;
};

// Never returns, which lets callers go on to use a pointer or value right after the check that
// calls it.
[[noreturn]] void refuse(std::string field, std::string why) {
    throw Refusal{{std::move(field), std::move(why)}};
}

// The pointer leads into `object` and lasts no longer than it does. Null means that the key is
// absent; a key with a JSON null in it is found, and is then refused for its type.
const Json* member(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Numbers only: "5" in quotes and true are refused, as are infinities and NaN, which would slip
// through the range comparisons or spoil later arithmetic.
double number(const Json& value, const std::string& field) {
    if (!value.is_number() || !std::isfinite(value.get<double>()))
        refuse(field, "не число");
    return value.get<double>();
}

// `range` is only the wording of the message; it does not follow from lo and hi, so the two must
// be changed together.
double number_in(const Json& value, const std::string& field, double lo, double hi,
                 const char* range) {
    const double x = number(value, field);
    if (x < lo || x > hi)
        refuse(field, std::string("вне ") + range);
    return x;
}

// Reads through double, so 3.0 passes as 3 while 3.5 is refused. The range is checked before the
// cast, because converting a double too large for int is undefined.
int integer_in(const Json& value, const std::string& field, int lo, int hi) {
    const double x = number(value, field);
    if (x != std::floor(x))
        refuse(field, "не целое число");
    if (x < lo || x > hi)
        refuse(field, "вне " + std::to_string(lo) + ".." + std::to_string(hi));
    return static_cast<int>(x);
}

// A positive number up to `hi`.
double positive(const Json& value, const std::string& field, double hi) {
    const double x = number(value, field);
    if (x <= 0.0 || x > hi)
        refuse(field, "должно быть больше 0 и не больше " + tavrelo::json::dump_one_line(Json(hi)));
    return x;
}

std::string text(const Json& value, const std::string& field) {
    if (!value.is_string())
        refuse(field, "не текст");
    return value.get<std::string>();
}

// Levels are fractions, 1 being full, and not raw channel bytes.
double level_of(const Json& value, const std::string& field) {
    return number_in(value, field, 0.0, 1.0, "0..1");
}

// `from` tells who supplies the target. With Plan, host and universe must be in the JSON; with
// Caller, either of them or the whole section may be missing. What is present is checked in both
// cases, and what is absent keeps the value ArtNetTarget starts with.
ArtNetTarget read_artnet(const Json* artnet, ArtNetFrom from) {
    ArtNetTarget target;
    if (artnet == nullptr) {
        if (from == ArtNetFrom::Caller)
            return target;
        refuse("artnet", "нет поля (нужны host и universe)");
    }
    if (!artnet->is_object())
        refuse("artnet", "не объект");
    if (const Json* host = member(*artnet, "host")) {
        target.host = text(*host, "artnet.host");
    }
    // Catches an absent host and an empty string alike.
    if (from == ArtNetFrom::Plan && target.host.empty())
        refuse("artnet.host", "не задан");
    if (const Json* port = member(*artnet, "port"))
        target.port = integer_in(*port, "artnet.port", 1, kMaxPort);
    if (const Json* universe = member(*artnet, "universe"))
        target.universe = integer_in(*universe, "artnet.universe", 0, kMaxUniverse);
    else if (from == ArtNetFrom::Plan)
        refuse("artnet.universe", "нет поля");
    return target;
}

std::vector<DrivenChannel> read_channels(const Json* channels) {
    if (channels == nullptr)
        refuse("channels", "нет поля");
    if (!channels->is_array() || channels->empty())
        refuse("channels", "нужен непустой список");
    std::vector<DrivenChannel> driven;
    // Positions in messages count from 0, so the first entry is channels[0].
    for (std::size_t i = 0; i < channels->size(); ++i) {
        const std::string at = "channels[" + std::to_string(i) + "]";
        const Json& entry = (*channels)[i];
        if (!entry.is_object())
            refuse(at, "не объект");
        const Json* address = member(entry, "address");
        if (address == nullptr)
            refuse(at + ".address", "нет поля");
        DrivenChannel channel;
        channel.address = integer_in(*address, at + ".address", kFirstAddress, kLastAddress);
        // Without `mode`, or with "8bit", the channel keeps the mode it was created with.
        if (const Json* mode = member(entry, "mode")) {
            const std::string name = text(*mode, at + ".mode");
            if (name == "16bit")
                channel.mode = ChannelMode::Bit16;
            else if (name != "8bit")
                refuse(at + ".mode", "должно быть «8bit» или «16bit»");
        }
        // The fine byte goes to the next address, so 511 is the highest start for a 16-bit
        // channel. It has to be tested after the mode is known.
        if (channel.mode == ChannelMode::Bit16 && channel.address == kLastAddress)
            refuse(at + ".address", "16-битный канал занимает два адреса, а 512 — последний");
        driven.push_back(channel);
    }
    return driven;
}

// Optional, unlike channels: no field or an empty list gives no held channels.
std::vector<HeldChannel> read_hold(const Json* hold) {
    std::vector<HeldChannel> held;
    if (hold == nullptr)
        return held;
    if (!hold->is_array())
        refuse("hold", "не список");
    for (std::size_t i = 0; i < hold->size(); ++i) {
        const std::string at = "hold[" + std::to_string(i) + "]";
        const Json& entry = (*hold)[i];
        if (!entry.is_object())
            refuse(at, "не объект");
        const Json* address = member(entry, "address");
        const Json* level = member(entry, "level");
        if (address == nullptr)
            refuse(at + ".address", "нет поля");
        if (level == nullptr)
            refuse(at + ".level", "нет поля");
        held.push_back({integer_in(*address, at + ".address", kFirstAddress, kLastAddress),
                        level_of(*level, at + ".level")});
    }
    return held;
}

// No data slot is driven twice: by two channels, a 16-bit channel's fine
// byte, or a held channel.
void check_slots(const Plan& plan) {
    std::set<int> used;
    // insert() reports whether the address was new, so one call both tests and claims it. The
    // blame falls on the later entry: with a 16-bit channel at 10, which takes 10 and 11, a held
    // 11 is refused as hold[0].address.
    auto take = [&](int address, const std::string& field) {
        if (!used.insert(address).second)
            refuse(field, "адрес " + std::to_string(address) + " уже занят другим каналом");
    };
    for (std::size_t i = 0; i < plan.channels.size(); ++i) {
        const std::string at = "channels[" + std::to_string(i) + "].address";
        take(plan.channels[i].address, at);
        if (plan.channels[i].mode == ChannelMode::Bit16)
            take(plan.channels[i].address + 1, at);
    }
    for (std::size_t i = 0; i < plan.hold.size(); ++i)
        take(plan.hold[i].address, "hold[" + std::to_string(i) + "].address");
}

// Gives at least one level in either form, which read() relies on when it looks at the first.
// Listed levels keep their order and their repeats.
std::vector<double> read_levels(const Json& json) {
    const Json* levels = member(json, "levels");
    const Json* from = member(json, "from");
    const Json* to = member(json, "to");
    const Json* steps = member(json, "steps");
    // Even one of the three range fields beside a list is refused, so that neither form silently
    // wins.
    if (levels != nullptr && (from != nullptr || to != nullptr || steps != nullptr))
        refuse("levels", "задайте либо levels, либо from/to/steps");
    std::vector<double> out;
    if (levels != nullptr) {
        if (!levels->is_array() || levels->empty())
            refuse("levels", "нужен непустой список");
        if (levels->size() > kMaxLevels)
            refuse("levels", "больше " + std::to_string(kMaxLevels) + " уровней");
        for (std::size_t i = 0; i < levels->size(); ++i)
            out.push_back(level_of((*levels)[i], "levels[" + std::to_string(i) + "]"));
        return out;
    }
    if (from == nullptr && to == nullptr && steps == nullptr)
        refuse("levels", "нет поля (или from, to и steps)");
    if (from == nullptr)
        refuse("from", "нет поля");
    if (to == nullptr)
        refuse("to", "нет поля");
    if (steps == nullptr)
        refuse("steps", "нет поля");
    const double a = level_of(*from, "from");
    const double b = level_of(*to, "to");
    // At least two steps, since the division below is by n - 1.
    const int n = integer_in(*steps, "steps", 2, static_cast<int>(kMaxLevels));
    // From 0 to 1 in 5 steps gives 0, 0.25, 0.5, 0.75 and 1. The last level is taken from `to`
    // itself, so rounding cannot miss it; if `to` is below `from`, the levels go down.
    for (int i = 0; i < n; ++i)
        out.push_back(i == n - 1 ? b : a + (b - a) * i / (n - 1));
    return out;
}

// The order matters: the preset fills in its three values first, and fields given in the plan then
// replace them one by one. LM-79 with a window of 5 ends up with 900 s, 5 and 0.5 %. Without a
// preset, absent fields keep the defaults of Plan.
void read_stability(const Json& json, Plan& plan) {
    if (const Json* preset = member(json, "preset")) {
        plan.preset = text(*preset, "preset");
        if (plan.preset != kPresetLm79)
            refuse("preset", "известен только «LM-79»");
        plan.interval_s = 15 * 60.0;
        plan.window = 3;
        plan.tolerance_pct = 0.5;
    }
    const Json* level = member(json, "level");
    if (level == nullptr)
        refuse("level", "нет поля");
    plan.level = level_of(*level, "level");
    if (const Json* v = member(json, "interval_s"))
        plan.interval_s = positive(*v, "interval_s", kMaxIntervalS);
    if (const Json* v = member(json, "window"))
        plan.window = integer_in(*v, "window", 2, kMaxWindow);
    if (const Json* v = member(json, "tolerance_pct"))
        plan.tolerance_pct = positive(*v, "tolerance_pct", 100.0);
    if (const Json* v = member(json, "max_minutes"))
        plan.max_minutes = positive(*v, "max_minutes", kMaxMinutes);
    // Fields of the other kind are refused, not ignored, so a plan cannot seem to ask for
    // something that will not happen.
    for (const char* sweep_only : {"levels", "from", "to", "steps"}) {
        if (member(json, sweep_only) != nullptr)
            refuse(sweep_only, "только для kind «sweep»");
    }
}

// Steps through the plan and stops at the first refusal, so the order below decides which of
// several mistakes is reported.
Plan read(const Json& json, ArtNetFrom from) {
    if (!json.is_object())
        refuse("план", "не объект JSON");
    // Comes before the fields are read: a misspelt name is reported as unknown, not as a missing
    // or quietly defaulted field.
    for (const auto& [key, value] : json.items()) {
        if (std::find(std::begin(kKnownKeys), std::end(kKnownKeys), key) == std::end(kKnownKeys))
            refuse(key, "неизвестное поле");
    }
    Plan plan;
    const Json* kind = member(json, "kind");
    if (kind == nullptr)
        refuse("kind", "нет поля");
    const std::string kind_text = text(*kind, "kind");
    if (kind_text == "sweep")
        plan.kind = Kind::Sweep;
    else if (kind_text == "stability")
        plan.kind = Kind::Stability;
    else
        refuse("kind", "должно быть «sweep» или «stability»");
    if (const Json* name = member(json, "name"))
        plan.name = text(*name, "name");
    plan.artnet = read_artnet(member(json, "artnet"), from);
    plan.channels = read_channels(member(json, "channels"));
    plan.hold = read_hold(member(json, "hold"));
    // Needs both lists, so that held channels are compared with driven ones.
    check_slots(plan);
    if (plan.kind == Kind::Sweep) {
        plan.levels = read_levels(json);
        for (const char* stability_only :
             {"level", "interval_s", "window", "tolerance_pct", "max_minutes", "preset"}) {
            if (member(json, stability_only) != nullptr)
                refuse(stability_only, "только для kind «stability»");
        }
    } else {
        read_stability(json, plan);
    }
    if (const Json* v = member(json, "settle_s"))
        plan.settle_s = number_in(*v, "settle_s", 0.0, kMaxSettleS, "0..3600");
    if (const Json* v = member(json, "scans"))
        plan.scans = integer_in(*v, "scans", 1, kMaxScans);
    if (const Json* v = member(json, "subtract_ambient")) {
        if (!v->is_boolean())
            refuse("subtract_ambient", "должно быть true или false");
        plan.subtract_ambient = v->get<bool>();
    }
    // The kind is tested first because a stability plan has no levels, and front() on an empty
    // list is undefined. The exact comparison with 0 suits a `from` of 0 as well, since the first
    // computed level equals `from`.
    if (plan.subtract_ambient) {
        if (plan.kind != Kind::Sweep)
            refuse("subtract_ambient", "только для kind «sweep»");
        if (plan.levels.front() != 0.0)
            refuse("subtract_ambient", "первый уровень должен быть 0 — это замер фона");
    }
    // "restore" changes nothing here and leaves the value Plan starts with.
    if (const Json* v = member(json, "after")) {
        const std::string after = text(*v, "after");
        if (after == "dark")
            plan.after = After::Dark;
        else if (after != "restore")
            refuse("after", "должно быть «restore» или «dark»");
    }
    return plan;
}

}  // namespace

// The same words that read() accepts for `kind`; plan_json() writes them.
const char* kind_name(Kind kind) {
    return kind == Kind::Sweep ? "sweep" : "stability";
}

// Catches refusals only; an exception of another type goes on to the caller.
std::variant<Plan, PlanError> read_plan(const Json& json, ArtNetFrom artnet) {
    try {
        return read(json, artnet);
    } catch (const Refusal& refusal) {
        return refusal.error;
    }
}

// Text that does not parse is reported under «файл», as there is no field to name yet. The
// parser's own message is passed on.
std::variant<Plan, PlanError> read_plan_text(const std::string& text, ArtNetFrom artnet) {
    Json json;
    try {
        json = tavrelo::json::parse_lenient(text);
    } catch (const std::exception& e) {
        return PlanError{"файл", std::string("не JSON: ") + e.what()};
    }
    return read_plan(json, artnet);
}

// Writes the values in force, defaults included. A range given as from, to and steps comes out as
// the list of levels worked out from it.
Json plan_json(const Plan& plan) {
    Json json = Json::object();
    json["kind"] = kind_name(plan.kind);
    if (!plan.name.empty())
        json["name"] = plan.name;
    json["artnet"] = {{"host", plan.artnet.host},
                      {"port", plan.artnet.port},
                      {"universe", plan.artnet.universe}};
    Json channels = Json::array();
    for (const DrivenChannel& c : plan.channels)
        channels.push_back(
            {{"address", c.address}, {"mode", c.mode == ChannelMode::Bit16 ? "16bit" : "8bit"}});
    json["channels"] = channels;
    // Made an array from the start, so that no held channels are written as [] and not as null.
    Json hold = Json::array();
    for (const HeldChannel& h : plan.hold)
        hold.push_back({{"address", h.address}, {"level", h.level}});
    json["hold"] = hold;
    // Only the fields of the plan's own kind are written, because read() refuses those of the
    // other.
    if (plan.kind == Kind::Sweep) {
        json["levels"] = plan.levels;
    } else {
        // Written together with the explicit values below. On reading they are applied after the
        // preset, so values that replaced those of the preset are kept.
        if (!plan.preset.empty())
            json["preset"] = plan.preset;
        json["level"] = plan.level;
        json["interval_s"] = plan.interval_s;
        json["window"] = plan.window;
        json["tolerance_pct"] = plan.tolerance_pct;
        json["max_minutes"] = plan.max_minutes;
    }
    json["settle_s"] = plan.settle_s;
    json["scans"] = plan.scans;
    json["subtract_ambient"] = plan.subtract_ambient;
    json["after"] = plan.after == After::Dark ? "dark" : "restore";
    return json;
}

}  // namespace series
