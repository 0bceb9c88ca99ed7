#pragma once
// The plan of a measurement series: which channels are driven (and which
// held), the levels of a sweep or the level and rule of a stability run,
// how long to settle and how many scans to average. The command and the
// agent's window read the same JSON.
//
// A plan is checked whole before anything is sent or a port opened; a
// refusal names the field: "план серии: {field}: {why}".
#include <string>
#include <variant>
#include <vector>

#include "tavrelo/json_text.hpp"

namespace series {

using Json = tavrelo::json::Json;

enum class Kind { Sweep, Stability };
enum class ChannelMode { Bit8, Bit16 };
// What the driven and held channels do once the series is over.
enum class After { Restore, Dark };

inline constexpr int kFirstAddress = 1;
inline constexpr int kLastAddress = 512;
inline constexpr int kMaxUniverse = 32767;
inline constexpr int kDefaultPort = 6454;

struct DrivenChannel {
    int address = kFirstAddress;  // one-based DMX channel; data slot address - 1
    ChannelMode mode = ChannelMode::Bit8;
};

struct HeldChannel {
    int address = kFirstAddress;
    double level = 0.0;
};

struct ArtNetTarget {
    std::string host;
    int port = kDefaultPort;
    int universe = 0;
};

struct Plan {
    Kind kind = Kind::Sweep;
    std::string name;
    ArtNetTarget artnet;
    std::vector<DrivenChannel> channels;
    std::vector<HeldChannel> hold;
    // A sweep: the levels in the order they are driven.
    std::vector<double> levels;
    // A stability run: the level, a reading every interval (start to
    // start), stable when the last `window` readings are within
    // `tolerance_pct`; given up after `max_minutes`.
    double level = 1.0;
    double interval_s = 900.0;
    int window = 3;
    double tolerance_pct = 0.5;
    double max_minutes = 180.0;
    std::string preset;  // "LM-79" or ""
    double settle_s = 0.0;
    int scans = 1;
    // The first step (level 0) is the ambient light, subtracted from every
    // later step.
    bool subtract_ambient = false;
    After after = After::Restore;
};

struct PlanError {
    std::string field;
    std::string why;
    std::string text() const { return "план серии: " + field + ": " + why; }
};

// What the window fills in itself (the Art-Net screen's node and universe)
// need not be in the JSON for it.
enum class ArtNetFrom { Plan, Caller };

// The plan in `json`, or why it is refused.
std::variant<Plan, PlanError> read_plan(const Json& json, ArtNetFrom artnet = ArtNetFrom::Plan);
// The same from text (a file the operator wrote).
std::variant<Plan, PlanError> read_plan_text(const std::string& text,
                                             ArtNetFrom artnet = ArtNetFrom::Plan);
// The plan as JSON, as read_plan reads it back (sweep levels listed out).
Json plan_json(const Plan& plan);

// The stability preset of IES LM-79: readings 15 min apart until three of
// them differ by less than 0.5 %.
inline constexpr char kPresetLm79[] = "LM-79";

const char* kind_name(Kind kind);

}  // namespace series
