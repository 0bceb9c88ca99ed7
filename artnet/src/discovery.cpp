/*
 * Builds and reads Art-Net discovery packets, and reads the universe from an ArtDmx header, by
 * fixed byte offsets. The builders take a zero-filled buffer of the final size from header() and
 * overwrite fields in place, so a field left alone goes out as 0. The readers test size and
 * has_header() before touching a field, because get_text() and get_bytes() do no bounds checks of
 * their own. Building and parsing a reply share one offset table, so changing an offset moves that
 * field in both directions.
 */
#include "artnet/discovery.hpp"

#include <algorithm>
#include <cstring>

#include "artnet/constants.hpp"

namespace artnet {
namespace {

constexpr char kId[] = "Art-Net";  // with its NUL: 8 bytes
constexpr std::size_t kIdSize = 8;

// Field offsets of ArtPollReply (Art-Net 4, "ArtPollReply packet").
constexpr std::size_t kIp = 10;
constexpr std::size_t kPort = 14;
constexpr std::size_t kVersion = 16;
constexpr std::size_t kNetSwitch = 18;
constexpr std::size_t kSubSwitch = 19;
constexpr std::size_t kOem = 20;
constexpr std::size_t kStatus1 = 23;
constexpr std::size_t kEsta = 24;
constexpr std::size_t kShortName = 26;
constexpr std::size_t kLongName = 44;
constexpr std::size_t kNodeReport = 108;
constexpr std::size_t kNumPorts = 172;
constexpr std::size_t kPortTypes = 174;
constexpr std::size_t kGoodInput = 178;
constexpr std::size_t kGoodOutput = 182;
constexpr std::size_t kSwIn = 186;
constexpr std::size_t kSwOut = 190;
constexpr std::size_t kStyle = 200;
constexpr std::size_t kMac = 201;
// Equal to POLL_REPLY_MIN_SIZE: the first field that the shortest accepted reply no longer
// contains.
constexpr std::size_t kBindIp = 207;
constexpr std::size_t kBindIndex = 211;
constexpr std::size_t kStatus2 = 212;

// The size test comes first so that the ID and opcode reads stay inside the packet. Comparing 8
// bytes includes the NUL, so an ID that merely begins with "Art-Net" does not match. The opcode is
// low byte first: 0x2100 arrives as 00 21.
bool has_header(std::span<const std::uint8_t> packet, std::uint16_t opcode) {
    return packet.size() >= 10 && std::memcmp(packet.data(), kId, kIdSize) == 0 &&
           (packet[8] | (packet[9] << 8)) == opcode;
}

// `size` must be at least 10, or the ID and opcode would be written past the end.
Bytes header(std::uint16_t opcode, std::size_t size) {
    Bytes packet(size, 0);
    std::memcpy(packet.data(), kId, kIdSize);
    packet[8] = opcode & 0xFF;  // OpCode, little-endian
    packet[9] = opcode >> 8;
    return packet;
}

void put_text(Bytes& packet, std::size_t at, std::size_t field, const std::string& text) {
    // The buffer is already zero, so stopping one byte short leaves the terminator in place: an
    // 18-byte field takes 17 characters.
    const std::size_t n = std::min(text.size(), field - 1);  // room for the NUL
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<std::uint8_t>(text[i]);
        packet[at + i] = c < 0x20 || c > 0x7E ? '?' : c;  // the fields are ASCII
    }
}

// The text before the field's NUL; nullopt when the field has none.
std::optional<std::string> get_text(std::span<const std::uint8_t> packet, std::size_t at,
                                    std::size_t field) {
    const auto begin = packet.begin() + static_cast<std::ptrdiff_t>(at);
    const auto end = begin + static_cast<std::ptrdiff_t>(field);
    // The search stops at the field's end, so a name without a NUL cannot run on into the next
    // field. The caller has to ensure that the whole field lies inside the packet.
    const auto nul = std::find(begin, end, 0);
    if (nul == end)
        return std::nullopt;
    std::string text(begin, nul);
    for (char& c : text) {
        // Where char is signed, bytes from 0x80 up are negative and caught by the first test;
        // where it is unsigned, by the second.
        if (c < 0x20 || c > 0x7E)
            c = '?';
    }
    return text;
}

template <std::size_t N>
void get_bytes(std::span<const std::uint8_t> packet, std::size_t at,
               std::array<std::uint8_t, N>& out) {
    std::copy_n(packet.begin() + static_cast<std::ptrdiff_t>(at), N, out.begin());
}

template <std::size_t N>
void put_bytes(Bytes& packet, std::size_t at, const std::array<std::uint8_t, N>& in) {
    std::copy(in.begin(), in.end(), packet.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

std::vector<std::int64_t> PollReply::output_universes() const {
    std::vector<std::int64_t> universes;
    // num_ports is a plain public field and may exceed 4, so it is capped before it limits the
    // array index.
    for (std::size_t i = 0; i < std::min<std::size_t>(num_ports, MAX_PORTS); ++i) {
        if (port_types[i] & PORT_OUTPUTS_ARTNET) {
            // Net gives bits 8-14, Sub-Net bits 4-7 and the port's own switch bits 0-3: 1, 2 and 3
            // make 0x123 = 291.
            universes.push_back(((net_switch & 0x7F) << 8) | ((sub_switch & 0x0F) << 4) |
                                (sw_out[i] & 0x0F));
        }
    }
    return universes;
}

Bytes build_artpoll() {
    Bytes packet = header(OP_POLL, POLL_SIZE);
    packet[10] = PROTOCOL_VERSION >> 8;  // ProtVerHi
    packet[11] = PROTOCOL_VERSION & 0xFF;
    // Flags and DiagPriority stay 0.
    return packet;
}

bool is_artpoll(std::span<const std::uint8_t> packet) {
    return packet.size() >= POLL_SIZE && has_header(packet, OP_POLL);
}

Bytes build_artpollreply(const PollReply& reply) {
    Bytes packet = header(OP_POLL_REPLY, POLL_REPLY_SIZE);
    put_bytes(packet, kIp, reply.ip);
    packet[kPort] = reply.port & 0xFF;  // the one little-endian field after OpCode
    packet[kPort + 1] = reply.port >> 8;
    packet[kVersion] = reply.version >> 8;
    packet[kVersion + 1] = reply.version & 0xFF;
    packet[kNetSwitch] = reply.net_switch;
    packet[kSubSwitch] = reply.sub_switch;
    packet[kOem] = reply.oem >> 8;
    packet[kOem + 1] = reply.oem & 0xFF;
    packet[kStatus1] = reply.status1;
    packet[kEsta] = reply.esta & 0xFF;  // EstaManLo comes first
    packet[kEsta + 1] = reply.esta >> 8;
    put_text(packet, kShortName, SHORT_NAME_SIZE, reply.short_name);
    put_text(packet, kLongName, LONG_NAME_SIZE, reply.long_name);
    put_text(packet, kNodeReport, NODE_REPORT_SIZE, reply.node_report);
    // Capped because parse_artpollreply() refuses a reply with more than four ports.
    const std::uint16_t ports = std::min<std::uint16_t>(reply.num_ports, MAX_PORTS);
    packet[kNumPorts] = ports >> 8;
    packet[kNumPorts + 1] = ports & 0xFF;
    put_bytes(packet, kPortTypes, reply.port_types);
    put_bytes(packet, kGoodInput, reply.good_input);
    put_bytes(packet, kGoodOutput, reply.good_output);
    put_bytes(packet, kSwIn, reply.sw_in);
    put_bytes(packet, kSwOut, reply.sw_out);
    packet[kStyle] = reply.style;
    put_bytes(packet, kMac, reply.mac);
    put_bytes(packet, kBindIp, reply.bind_ip);
    packet[kBindIndex] = reply.bind_index;
    packet[kStatus2] = reply.status2;
    return packet;
}

std::optional<PollReply> parse_artpollreply(std::span<const std::uint8_t> packet) {
    // 207 bytes cover everything up to the MAC address, so the reads below need no further size
    // check until the bind fields.
    if (packet.size() < POLL_REPLY_MIN_SIZE || !has_header(packet, OP_POLL_REPLY))
        return std::nullopt;
    PollReply reply;
    get_bytes(packet, kIp, reply.ip);
    reply.port = static_cast<std::uint16_t>(packet[kPort] | (packet[kPort + 1] << 8));
    reply.version = static_cast<std::uint16_t>((packet[kVersion] << 8) | packet[kVersion + 1]);
    reply.net_switch = packet[kNetSwitch];
    reply.sub_switch = packet[kSubSwitch];
    reply.oem = static_cast<std::uint16_t>((packet[kOem] << 8) | packet[kOem + 1]);
    reply.status1 = packet[kStatus1];
    reply.esta = static_cast<std::uint16_t>(packet[kEsta] | (packet[kEsta + 1] << 8));
    auto short_name = get_text(packet, kShortName, SHORT_NAME_SIZE);
    auto long_name = get_text(packet, kLongName, LONG_NAME_SIZE);
    auto report = get_text(packet, kNodeReport, NODE_REPORT_SIZE);
    reply.num_ports = static_cast<std::uint16_t>((packet[kNumPorts] << 8) | packet[kNumPorts + 1]);
    // Tested before the optionals are dereferenced; one unterminated text discards the whole
    // reply.
    if (!short_name || !long_name || !report || reply.num_ports > MAX_PORTS)
        return std::nullopt;
    reply.short_name = std::move(*short_name);
    reply.long_name = std::move(*long_name);
    reply.node_report = std::move(*report);
    get_bytes(packet, kPortTypes, reply.port_types);
    get_bytes(packet, kGoodInput, reply.good_input);
    get_bytes(packet, kGoodOutput, reply.good_output);
    get_bytes(packet, kSwIn, reply.sw_in);
    get_bytes(packet, kSwOut, reply.sw_out);
    reply.style = packet[kStyle];
    get_bytes(packet, kMac, reply.mac);
    // True from 213 bytes on, when all three fields are present; a reply of 207 to 212 bytes keeps
    // their zero defaults.
    if (packet.size() > kStatus2) {
        get_bytes(packet, kBindIp, reply.bind_ip);
        reply.bind_index = packet[kBindIndex];
        reply.status2 = packet[kStatus2];
    }
    return reply;
}

std::optional<std::int64_t> artdmx_universe(std::span<const std::uint8_t> packet) {
    if (packet.size() < HEADER_SIZE || !has_header(packet, OP_OUTPUT))
        return std::nullopt;
    const std::size_t length = static_cast<std::size_t>((packet[16] << 8) | packet[17]);
    // The first test guarantees 18 bytes, so the subtraction cannot wrap. Surplus bytes after the
    // data are accepted.
    if (length > packet.size() - HEADER_SIZE)
        return std::nullopt;
    return ((packet[15] & 0x7F) << 8) | packet[14];
}

std::string ipv4_text(const Ipv4& ip) {
    return std::to_string(ip[0]) + "." + std::to_string(ip[1]) + "." + std::to_string(ip[2]) + "." +
           std::to_string(ip[3]);
}

}  // namespace artnet
