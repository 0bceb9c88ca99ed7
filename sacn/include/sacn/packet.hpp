#pragma once
// Streaming ACN (ANSI E1.31-2018) packets: the data packet that carries one
// universe's DMX512 slots, the universe discovery packet that lists the
// universes a source sends, and a parser for both. Pure functions over
// bytes; the sockets are the caller's. No Qt.
//
// Every E1.31 packet is three nested PDUs after a 16-byte preamble: the
// root layer (ACN packet identifier, vector, the source's CID), the framing
// layer (source name, priority, sequence, options, universe) and, for data,
// the DMP layer (a "set property" of up to 513 values: the start code and
// the slots). Each PDU starts with 0x7 in the top nibble and its length to
// the end of the packet in the other twelve bits.
#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace sacn {

using Bytes = std::vector<std::uint8_t>;
// The component identifier: a UUID naming one source for as long as it lives.
using Cid = std::array<std::uint8_t, 16>;

inline constexpr std::uint16_t kPort = 5568;
inline constexpr std::uint16_t kMinUniverse = 1;
inline constexpr std::uint16_t kMaxUniverse = 63999;
// The universe discovery packets go to, and its multicast group.
inline constexpr std::uint16_t kDiscoveryUniverse = 64214;
inline constexpr char kDiscoveryAddress[] = "239.255.250.214";
inline constexpr std::chrono::seconds kDiscoveryInterval{10};
inline constexpr std::size_t kUniversesPerPage = 512;
inline constexpr std::size_t kMaxSlots = 512;
// The source name field; the name is UTF-8, at most 63 bytes, NUL-padded.
inline constexpr std::size_t kSourceNameField = 64;
inline constexpr std::uint8_t kDefaultPriority = 100;
inline constexpr std::uint8_t kMaxPriority = 200;
// A source that stops sends this many packets with kOptionTerminated.
inline constexpr int kTerminationPackets = 3;

// The framing layer's options bits.
inline constexpr std::uint8_t kOptionPreview = 0x80;
inline constexpr std::uint8_t kOptionTerminated = 0x40;
inline constexpr std::uint8_t kOptionForceSync = 0x20;

// Sizes of the two packets without their variable part.
inline constexpr std::size_t kDataHeaderSize = 126;       // up to and with the start code
inline constexpr std::size_t kDiscoveryHeaderSize = 120;  // up to the universe list

struct DataPacket {
    Cid cid{};
    std::string source_name;  // cut to 63 bytes on a character boundary
    std::uint8_t priority = kDefaultPriority;
    std::uint16_t sync_address = 0;
    std::uint8_t sequence = 0;
    std::uint8_t options = 0;
    std::uint16_t universe = kMinUniverse;
    std::uint8_t start_code = 0;
    Bytes dmx;  // the slots after the start code, 0..512 (not "slots": a Qt keyword)

    bool terminated() const { return (options & kOptionTerminated) != 0; }
    bool preview() const { return (options & kOptionPreview) != 0; }
    friend bool operator==(const DataPacket&, const DataPacket&) = default;
};

// One page of a source's universe list.
struct DiscoveryPage {
    Cid cid{};
    std::string source_name;
    std::uint8_t page = 0;
    std::uint8_t last_page = 0;
    std::vector<std::uint16_t> universes;  // ascending, at most 512
    friend bool operator==(const DiscoveryPage&, const DiscoveryPage&) = default;
};

// A datagram that is not an E1.31 packet we take, and why.
struct ParseError {
    std::string what;
    friend bool operator==(const ParseError&, const ParseError&) = default;
};

// A packet's bytes (126 + slots). Raises std::invalid_argument for a
// universe outside 1..63999, a priority above 200 or more than 512 slots.
Bytes build_data(const DataPacket& packet);

// A discovery page's bytes (120 + 2 per universe). Raises
// std::invalid_argument for more than 512 universes, a list not strictly
// ascending, a universe outside 1..63999 or a page after the last.
Bytes build_discovery(const DiscoveryPage& page);

// `universes` (any order, repeats allowed) as the pages that list them:
// ascending, 512 a page, at least one page (an empty list when there are
// none).
std::vector<DiscoveryPage> discovery_pages(const Cid& cid, std::string_view source_name,
                                           std::vector<std::uint16_t> universes);

// "239.255.{hi}.{lo}", the multicast group of `universe`.
std::string multicast_address(std::uint16_t universe);

// A data packet, a discovery page, or why the datagram is neither. Every
// length, vector and fixed field is checked; a source name without its NUL
// is refused, one with invalid UTF-8 repaired.
using Parsed = std::variant<DataPacket, DiscoveryPage, ParseError>;
Parsed parse(std::span<const std::uint8_t> datagram);

}  // namespace sacn
