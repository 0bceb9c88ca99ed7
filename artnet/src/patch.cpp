/*
 * Checks a JSON patch and its levels, builds one ArtDmx packet from them and, in apply(), sends
 * it. Both entry points go through check(), whose CheckedPatch then feeds build_artdmx() and
 * info_record(), so a dry run and a real send describe the same packet. Level i fills slot i
 * whatever its channel's address says; addresses and ids only travel into the record. Rejected
 * input throws before a socket is opened.
 */
#include "artnet/patch.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <tavrelo/rounding.hpp>

#include "artnet/datagram_socket.hpp"
#include "artnet/error.hpp"
#include "artnet/packet.hpp"

namespace artnet {

namespace {

// Art-Net 4 Port-Address: 15 bits.
constexpr std::int64_t MAX_UNIVERSE = 32767;
// Zero-based slots of one 512-slot DMX512 universe.
constexpr std::int64_t MAX_ADDRESS = 511;

// check() relies on this not returning: the code after a failed test goes on to use the value or
// iterator that was tested.
[[noreturn]] void reject(const std::string& message) {
    throw Error(ErrorKind::InvalidInput, message);
}

// The offending value as a message shows it: strings bare, numbers in the
// agent's number form, anything else as one-line JSON.
std::string value_text(const Json& value) {
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_number_float())
        return tavrelo::json::format_number(value.get<double>());
    return tavrelo::json::dump_one_line(value);
}

// Only JSON integers count: 3.0 has a fraction part in its form, and true is
// not a number.
bool is_integer_in(const Json& value, std::int64_t low, std::int64_t high) {
    if (!value.is_number_integer())
        return false;
    // Compared as unsigned, since a value above the int64 range would turn negative if converted
    // first. `low` is not tested here, so it must not be above 0, nor `high` negative.
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(high);
    const auto n = value.get<std::int64_t>();
    return n >= low && n <= high;
}

// Returns a reference into `object` or to `fallback`, so both must outlive its use. A key present
// with null is not absent: null comes back, and as a universe or address it is then rejected.
const Json& member_or(const Json& object, const char* key, const Json& fallback) {
    const auto found = object.find(key);
    return found == object.end() ? fallback : *found;
}

// addresses, channel_ids and levels run in parallel: entry i of each belongs to channel i.
struct CheckedPatch {
    std::int64_t universe = 0;
    std::vector<std::int64_t> addresses;
    Json channel_ids = Json::array();
    std::vector<double> levels;
};

CheckedPatch check(const Json& patch, const Json& levels) {
    static const Json zero = 0;
    if (!patch.is_object())
        reject("patch must be an object");
    const Json& universe = member_or(patch, "universe", zero);
    if (!is_integer_in(universe, 0, MAX_UNIVERSE))
        reject("universe must be an integer in 0..32767");
    const auto channels = patch.find("channels");
    if (channels == patch.end() || !channels->is_array() || channels->empty()) {
        reject("patch.channels must be a non-empty list");
    }
    CheckedPatch checked;
    checked.universe = universe.get<std::int64_t>();
    for (const Json& channel : *channels) {
        if (!channel.is_object())
            reject("channel must be an object: " + value_text(channel));
        const Json& address = member_or(channel, "address", zero);
        if (!is_integer_in(address, 0, MAX_ADDRESS)) {
            reject("address must be an integer in 0..511: " + value_text(address));
        }
        checked.addresses.push_back(address.get<std::int64_t>());
        // A channel without an id adds null, which keeps the ids aligned with the addresses.
        checked.channel_ids.push_back(member_or(channel, "id", Json()));
    }
    if (!levels.is_array() || levels.size() != channels->size()) {
        reject("levels must be a list of " + std::to_string(channels->size()) + " values");
    }
    for (const Json& level : levels) {
        // The negated test also turns NaN away.
        if (!level.is_number() || !(level.get<double>() >= 0.0 && level.get<double>() <= 1.0)) {
            reject("level must be a number in 0..1: " + value_text(level));
        }
        checked.levels.push_back(level.get<double>());
    }
    return checked;
}

Json info_record(const CheckedPatch& checked, const Bytes& packet) {
    Json values = Json::array();
    for (double level : checked.levels) {
        // Same rounding as level_to_dmx8(), so the record matches the packet bytes (0.5 gives
        // 128); check() has already limited the level to 0..1.
        values.push_back(static_cast<std::int64_t>(tavrelo::round_half_even(level * 255.0)));
    }
    Json record = Json::object();
    record["packet_hex"] = to_hex(packet);
    record["packet_len"] = packet.size();
    record["universe"] = checked.universe;
    record["addresses"] = checked.addresses;
    record["channel_ids"] = checked.channel_ids;
    record["values"] = std::move(values);
    return record;
}

std::int64_t repeat_count(double repeat) {
    // 2.9 counts as 2. NaN and infinity fail the negated test below, and its bound keeps the int64
    // cast in range.
    const double whole = std::trunc(repeat);
    // A repeat count far beyond any use is as meaningless as NaN.
    if (!(std::abs(whole) <= 1e15))
        reject("repeat must be a finite number");
    return static_cast<std::int64_t>(whole);
}

}  // namespace

Json dry_run(const Json& patch, const Json& levels) {
    const CheckedPatch checked = check(patch, levels);
    return info_record(checked, build_artdmx(checked.universe, checked.levels));
}

Json apply(const Json& patch, const Json& levels, const std::string& host, std::int64_t port,
           bool dry_run_flag, double repeat) {
    const CheckedPatch checked = check(patch, levels);
    const Bytes packet = build_artdmx(checked.universe, checked.levels);
    Json record = info_record(checked, packet);
    if (dry_run_flag) {
        record["sent"] = false;
        return record;
    }
    // Port and repeat are examined after the dry-run return, so a dry run accepts values that a
    // send would reject, and before the socket is opened.
    const std::uint16_t udp_port = checked_port(port);
    const std::int64_t count = repeat_count(repeat);
    {
        const auto socket = open_udp_broadcast_socket();  // closed on leaving, also by an error
        for (std::int64_t i = 0; i < std::max<std::int64_t>(count, 1); ++i) {
            socket->send_to(packet, host, udp_port);
        }
    }
    record["sent"] = true;
    record["bytes"] = packet.size();
    // The truncated request, not the number of sends: a repeat of 0 sends once and records 0.
    record["repeat"] = count;
    record["host"] = host;
    record["port"] = port;
    return record;
}

}  // namespace artnet
