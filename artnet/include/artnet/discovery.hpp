#pragma once
// ArtPoll and ArtPollReply, the packets with which Art-Net controllers find
// the nodes on a network and describe themselves; and the reading of an
// ArtDmx header, to tell who sends to which universe. Pure functions.
//
// Layouts follow Art-Net 4. Everything read here comes from the network:
// a packet that is short, carries another ID or opcode, or whose fields
// contradict each other is refused whole (nullopt), never half-read.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "artnet/packet.hpp"

namespace artnet {

inline constexpr std::uint16_t OP_POLL = 0x2000;
inline constexpr std::uint16_t OP_POLL_REPLY = 0x2100;
// ArtPoll up to DiagPriority; the Art-Net 4 target fields after it are
// optional and this controller polls everything.
inline constexpr std::size_t POLL_SIZE = 14;
inline constexpr std::size_t POLL_REPLY_SIZE = 239;
// Everything up to and with the MAC address: what nodes back to Art-Net II
// send. The fields after it are read when present.
inline constexpr std::size_t POLL_REPLY_MIN_SIZE = 207;
inline constexpr std::size_t SHORT_NAME_SIZE = 18;
inline constexpr std::size_t LONG_NAME_SIZE = 64;
inline constexpr std::size_t NODE_REPORT_SIZE = 64;
inline constexpr std::size_t MAX_PORTS = 4;
// Style codes (Art-Net 4, table "Style Codes").
inline constexpr std::uint8_t STYLE_NODE = 0x00;
inline constexpr std::uint8_t STYLE_CONTROLLER = 0x01;
// PortTypes bit 7: the port outputs DMX it receives over Art-Net.
inline constexpr std::uint8_t PORT_OUTPUTS_ARTNET = 0x80;

using Ipv4 = std::array<std::uint8_t, 4>;

struct PollReply {
    Ipv4 ip{};
    std::uint16_t port = 6454;
    std::uint16_t version = 0;  // the node's firmware revision
    std::uint8_t net_switch = 0;
    std::uint8_t sub_switch = 0;
    std::uint16_t oem = 0x00FF;  // OemUnknown
    std::uint8_t status1 = 0;
    std::uint16_t esta = 0;
    // Printable ASCII only: other bytes read as "?", so that a name can be
    // shown and put into JSON as it is.
    std::string short_name;
    std::string long_name;
    std::string node_report;
    std::uint16_t num_ports = 0;  // 0..4
    std::array<std::uint8_t, MAX_PORTS> port_types{};
    std::array<std::uint8_t, MAX_PORTS> good_input{};
    std::array<std::uint8_t, MAX_PORTS> good_output{};
    std::array<std::uint8_t, MAX_PORTS> sw_in{};
    std::array<std::uint8_t, MAX_PORTS> sw_out{};
    std::uint8_t style = STYLE_NODE;
    std::array<std::uint8_t, 6> mac{};
    Ipv4 bind_ip{};
    std::uint8_t bind_index = 0;
    std::uint8_t status2 = 0;

    // The 15-bit Port-Addresses of the ports that output Art-Net data, in
    // port order.
    std::vector<std::int64_t> output_universes() const;

    friend bool operator==(const PollReply&, const PollReply&) = default;
};

// An ArtPoll that asks every node for an ArtPollReply (Flags 0: no
// unsolicited replies, no diagnostics).
Bytes build_artpoll();
// Whether `packet` is an ArtPoll (ID, opcode and the minimum length).
bool is_artpoll(std::span<const std::uint8_t> packet);

// The 239-byte ArtPollReply for `reply`. Names longer than their fields
// (17 and 63 characters, with the terminating NUL) are cut; bytes outside
// printable ASCII go out as "?".
Bytes build_artpollreply(const PollReply& reply);
// The reply in `packet`, or nullopt when it is none or cannot be trusted:
// shorter than POLL_REPLY_MIN_SIZE, another ID or opcode, more than four
// ports, or a name without its terminating NUL inside its field.
std::optional<PollReply> parse_artpollreply(std::span<const std::uint8_t> packet);

// The Port-Address an ArtDmx packet is sent to, or nullopt when `packet`
// is no ArtDmx or its Length field claims more data than it carries.
std::optional<std::int64_t> artdmx_universe(std::span<const std::uint8_t> packet);

// "a.b.c.d"
std::string ipv4_text(const Ipv4& ip);

}  // namespace artnet
