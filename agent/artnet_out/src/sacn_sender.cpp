/*
 * Sends DMX levels as sACN data packets and keeps, for each universe, the next sequence number and
 * the slots last sent. Data goes through send_universe(), which checks the universe, to
 * send_packet(), which builds the packet, sends it and then commits the sequence number. A
 * successful send also enters the universe in active_, which terminate() later uses to release
 * receivers and discovery_tick() uses to announce what is on the wire. There is no locking here,
 * so callers must serialise their calls.
 */
#include "tavrelo/artnet_out/sacn_sender.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <stdexcept>

#include <artnet/error.hpp>

namespace tavrelo {
namespace {

constexpr char kLimitedBroadcast[] = "255.255.255.255";

}  // namespace

// Takes ownership of the socket. A null one means the sender opens its own broadcast-capable UDP
// socket.
SacnSender::SacnSender(sacn::Cid cid, std::string source_name,
                       std::unique_ptr<artnet::DatagramSocket> socket)
    : cid_(cid), name_(std::move(source_name)), socket_(std::move(socket)) {
    if (!socket_)
        socket_ = artnet::open_udp_broadcast_socket();
}

// Clamping here is what lets send_packet() narrow priority_ to one byte without wrapping: -5
// becomes 0 and 300 becomes kMaxPriority.
void SacnSender::set_priority(int priority) {
    priority_ = std::clamp(priority, 0, static_cast<int>(sacn::kMaxPriority));
}

bool SacnSender::multicasts(const std::string& host) {
    // Needs its own test: the top four bits of this address are 0xF, so the multicast check below
    // would not match it.
    if (host == kLimitedBroadcast)
        return true;
    in_addr address{};
    // inet_pton() parses dotted addresses and resolves nothing, so a host name counts as unicast
    // and reaches the socket as it is.
    if (::inet_pton(AF_INET, host.c_str(), &address) != 1)
        return false;
    return (ntohl(address.s_addr) >> 28) == 0xE;  // 224.0.0.0/4
}

// Takes the wide type so that the check comes before any narrowing: 65537 cast to 16 bits would
// pass as universe 1.
bool SacnSender::universe_ok(std::int64_t universe) {
    return universe >= sacn::kMinUniverse && universe <= sacn::kMaxUniverse;
}

std::string SacnSender::destination(std::uint16_t universe) const {
    if (host.empty())
        throw artnet::Error(artnet::ErrorKind::Network, "no node address yet");
    // A broadcast or multicast host acts as a switch: the group is derived from the universe and
    // the configured address itself is not used.
    return multicasts(host) ? sacn::multicast_address(universe) : host;
}

void SacnSender::send_packet(std::uint16_t universe, std::span<const std::uint8_t> slots,
                             std::uint8_t options) {
    const std::string to = destination(universe);
    sacn::DataPacket packet;
    packet.cid = cid_;
    packet.source_name = name_;
    packet.priority = static_cast<std::uint8_t>(priority_);
    packet.universe = universe;
    packet.options = options;
    packet.dmx.assign(slots.begin(),
                        slots.begin() + static_cast<std::ptrdiff_t>(
                                            std::min(slots.size(), sacn::kMaxSlots)));
    // A packet that did not leave takes no sequence number: the receiver
    // would see a gap that never was.
    packet.sequence = next_sequence(universe);
    const sacn::Bytes bytes = sacn::build_data(packet);
    socket_->send_to(bytes, to, port);
    // Committed after send_to() has returned, so a throw leaves the number free for the next try.
    // The cast wraps 255 + 1 to 0.
    sequence_[universe] = static_cast<std::uint8_t>(packet.sequence + 1);
    ++sent_;
}

void SacnSender::send_universe(std::int64_t universe, std::span<const std::uint8_t> slots) {
    if (!universe_ok(universe))
        throw artnet::Error(artnet::ErrorKind::InvalidInput,
                            "sACN universe " + std::to_string(universe) +
                                ": sACN numbers universes 1..63999");
    const auto u = static_cast<std::uint16_t>(universe);
    send_packet(u, slots, 0);
    // Recorded after the send, so a universe whose first packet failed is neither announced nor
    // terminated. The same cut to kMaxSlots as in send_packet() keeps the copy equal to what went
    // out.
    active_[u].assign(slots.begin(),
                      slots.begin() + static_cast<std::ptrdiff_t>(
                                          std::min(slots.size(), sacn::kMaxSlots)));
}

void SacnSender::send_raw(std::int64_t universe, std::span<const std::int64_t> data) {
    sacn::Bytes bytes;
    bytes.reserve(data.size());
    // Keeps the low byte: 256 becomes 0 and -1 becomes 255.
    for (const std::int64_t value : data)
        bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    send_universe(universe, bytes);
}

void SacnSender::send_channels(std::span<const artnet::ChannelLevel> channels) {
    for (const artnet::UniversePacket& record : artnet::build_universe_packets(channels)) {
        // Universes that sACN cannot number, such as Art-Net's 0, are skipped, because
        // send_universe() would throw and drop the rest of the frame.
        if (universe_ok(record.universe))
            send_universe(record.universe, record.data);
    }
}

// Goes through send_universe(), so the tested universe becomes active and is announced and
// terminated like the others.
sacn::Bytes SacnSender::send_test(std::int64_t universe) {
    const std::vector<std::uint8_t> half(8, 128);
    send_universe(universe, half);
    sacn::DataPacket packet;
    packet.cid = cid_;
    packet.source_name = name_;
    packet.priority = static_cast<std::uint8_t>(priority_);
    packet.universe = static_cast<std::uint16_t>(universe);
    // The send has already advanced the counter, so one less gives the number that was used. After
    // a packet numbered 255 the counter is 0, and 0 - 1 wraps back to 255.
    packet.sequence = static_cast<std::uint8_t>(next_sequence(packet.universe) - 1);
    packet.dmx = half;
    return sacn::build_data(packet);
}

// Repeats the last slots of each active universe with the terminated flag, kTerminationPackets
// times. A failed send does not stop the remaining ones; the first error is thrown at the end,
// after active_ is cleared, so a second call does not repeat the work. Sequence numbers are kept,
// so a universe that resumes continues its count.
void SacnSender::terminate() {
    std::string failure;
    for (const auto& [universe, slots] : active_) {
        for (int i = 0; i < sacn::kTerminationPackets; ++i) {
            try {
                // Calls send_packet() directly, since send_universe() would send without the flag
                // and write to active_ while it is being iterated.
                send_packet(universe, slots, sacn::kOptionTerminated);
            } catch (const std::exception& e) {
                if (failure.empty())
                    failure = e.what();
            }
        }
    }
    active_.clear();
    if (!failure.empty())
        throw artnet::Error(artnet::ErrorKind::Network, failure);
}

// Cheap enough to call on every tick: it returns at once until kDiscoveryInterval has passed. The
// first call with an active universe and a host sends immediately.
void SacnSender::discovery_tick(SteadyTime now) {
    if (active_.empty() || host.empty())
        return;
    if (discovered_once_ && now - discovered_at_ < sacn::kDiscoveryInterval)
        return;
    discovered_once_ = true;
    // Set before sending, so a failed round waits a full interval instead of being retried on the
    // next tick.
    discovered_at_ = now;
    const std::string to = multicasts(host) ? sacn::kDiscoveryAddress : host;
    try {
        for (const sacn::DiscoveryPage& page : sacn::discovery_pages(cid_, name_, active()))
            socket_->send_to(sacn::build_discovery(page), to, port);
        discovery_failure_.clear();
    } catch (const std::exception& e) {
        // Kept for discovery_failure() rather than thrown, so a failed announcement does not stop
        // the level stream. The next successful round clears it.
        discovery_failure_ = e.what();
    }
}

std::vector<std::uint16_t> SacnSender::active() const {
    std::vector<std::uint16_t> universes;
    for (const auto& entry : active_)
        universes.push_back(entry.first);
    return universes;
}

// Reads without advancing; send_packet() stores the successor. A universe that has not been sent
// yet starts at 0.
std::uint8_t SacnSender::next_sequence(std::uint16_t universe) const {
    const auto it = sequence_.find(universe);
    return it == sequence_.end() ? 0 : it->second;
}

}  // namespace tavrelo
