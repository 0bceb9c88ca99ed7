/*
 * Turns levels or raw slot values into Art-Net packets and hands them to one datagram socket. Both
 * forms of send_levels end in send_records, which checks the JSON mapping and passes typed
 * channels on to send_channels; the raw and test sends each build a single packet themselves.
 * Every packet leaves through _send_packet, which picks the destination and keeps the count. The
 * input checks made here come before the first packet of a call goes out.
 */
#include "tavrelo/artnet_out/artnet_sender.hpp"

#include <cmath>
#include <string>

#include <artnet/error.hpp>
#include <artnet/universe_packets.hpp>

namespace tavrelo {

namespace {

[[noreturn]] void reject(const std::string& message) {
    throw artnet::Error(artnet::ErrorKind::InvalidInput, message);
}

// The low 8 bits of `value` truncated toward zero. Finite doubles of 2^63
// and beyond are whole multiples of 2^11, so their low 8 bits are 0.
std::uint8_t low_byte_of(double value) {
    if (!std::isfinite(value))
        reject("DMX value must be a finite number");
    const double whole = std::trunc(value);
    // Casting a double outside the int64 range is undefined, so such magnitudes return before the
    // cast. -2^63 would still fit, but its low byte is 0 as well.
    if (!(std::abs(whole) < 9223372036854775808.0))
        return 0;
    // Keeps the two's complement low byte: 300.7 becomes 300 and then 44, -1.5 becomes -1 and then
    // 255.
    return static_cast<std::uint8_t>(static_cast<std::int64_t>(whole) & 0xFF);
}

}  // namespace

ArtNetSender::ArtNetSender(std::string host_, std::int64_t port_, bool dry_run)
    : host(std::move(host_)), port(port_), dry_run_(dry_run) {
    // A dry run leaves socket_ empty, and that alone is what keeps _send_packet from sending.
    if (!dry_run_)
        socket_ = artnet::open_udp_broadcast_socket();
}

ArtNetSender::ArtNetSender(std::string host_, std::int64_t port_,
                           std::unique_ptr<artnet::DatagramSocket> socket)
    : host(std::move(host_)), port(port_), socket_(std::move(socket)) {}

void ArtNetSender::close() {
    socket_.reset();
}

void ArtNetSender::_send_packet(std::span<const std::uint8_t> packet, const std::string& to_host,
                                std::optional<std::int64_t> to_port) {
    // Without a socket, in a dry run or after close(), the packet is only counted; host and port
    // are not even checked.
    if (socket_) {
        const std::string& destination = to_host.empty() ? host : to_host;
        // No port and port 0 both mean the sender's own port.
        const std::int64_t udp_port = to_port.value_or(0) != 0 ? *to_port : port;
        socket_->send_to(packet, destination, artnet::checked_port(udp_port));
    }
    // An exception from the port check or the send skips this, so a failed packet is not counted.
    ++sent_;
}

void ArtNetSender::send_records(const json::Json& mapping, std::span<const double> levels) {
    if (!mapping.is_array())
        reject("channel mapping must be a list");
    // Surplus levels are accepted and ignored; only too few are refused.
    if (levels.size() < mapping.size()) {
        reject("levels must hold one value per mapped channel: " + std::to_string(levels.size()) +
               " for " + std::to_string(mapping.size()));
    }
    std::vector<artnet::ChannelLevel> channels;
    channels.reserve(mapping.size());
    // The whole mapping is converted before anything is sent, so a bad last entry stops the
    // packets of the good ones too.
    for (std::size_t i = 0; i < mapping.size(); ++i) {
        const json::Json& entry = mapping[i];
        if (!entry.is_object())
            reject("channel entry must be an object");
        channels.push_back({artnet::mapping_integer(entry, "universe"),
                            artnet::mapping_integer(entry, "address"), levels[i],
                            artnet::ChannelMode::Bit8});
    }
    send_channels(channels);
}

void ArtNetSender::send_channels(std::span<const artnet::ChannelLevel> channels) {
    // If a send throws, the packets before it are already out and counted, and the rest are not
    // tried.
    for (const artnet::UniversePacket& record : artnet::build_universe_packets(channels))
        _send_packet(record.packet);
}

std::vector<double> ArtNetSender::send_levels(const json::Json& mapping,
                                              std::span<const double> levels) {
    send_records(mapping, levels);
    return {levels.begin(), levels.end()};
}

std::vector<double> ArtNetSender::send_levels(const json::Json& mapping,
                                              const std::map<std::int64_t, double>& levels) {
    // Positions the map does not name stay at 0. A mapping that is not a list gives an empty
    // vector here and is left for send_records to reject.
    std::vector<double> by_position(mapping.is_array() ? mapping.size() : 0, 0.0);
    for (const auto& [position, level] : levels) {
        // Positions outside the mapping, negative ones included, are dropped without an error.
        if (position >= 0 && static_cast<std::size_t>(position) < by_position.size()) {
            by_position[static_cast<std::size_t>(position)] = level;
        }
    }
    send_records(mapping, by_position);
    return by_position;
}

void ArtNetSender::send_raw(std::int64_t universe, std::span<const double> data) {
    artnet::Bytes bytes;
    bytes.reserve(data.size());
    for (double value : data)
        bytes.push_back(low_byte_of(value));
    _send_packet(artnet::build_artdmx_raw(universe, bytes));
}

void ArtNetSender::send_raw(std::int64_t universe, std::span<const std::int64_t> data) {
    artnet::Bytes bytes;
    bytes.reserve(data.size());
    for (std::int64_t value : data)
        bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    _send_packet(artnet::build_artdmx_raw(universe, bytes));
}

artnet::Bytes ArtNetSender::send_test(std::int64_t universe) {
    static const std::vector<double> half(8, 0.5);  // 8 slots at 128
    artnet::Bytes packet = artnet::build_artdmx(universe, half);
    // The same bytes are sent and returned, so the caller sees exactly what went out.
    _send_packet(packet);
    return packet;
}

}  // namespace tavrelo
