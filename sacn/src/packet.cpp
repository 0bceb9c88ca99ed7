/*
 * Writes and reads E1.31 datagrams at fixed byte offsets. Both builders check their input first,
 * then start_packet() allocates the whole zeroed packet and fills the root and framing layers, and
 * the builder adds its own layer. That order matters because each PDU length is taken from the
 * size of the buffer. parse() checks the size, then the outer layers, then picks a discovery page
 * or a data packet by the root vector. Its refusals come back as a ParseError value, while the
 * builders throw. Nothing is kept between calls.
 */
#include "sacn/packet.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "tavrelo/utf8_text.hpp"

namespace sacn {
namespace {

// The root layer's fixed start: preamble size 16, post-amble size 0, and
// the ACN packet identifier "ASC-E1.17" NUL-padded to 12 bytes.
constexpr std::array<std::uint8_t, 16> kPreamble = {0x00, 0x10, 0x00, 0x00, 'A', 'S', 'C', '-',
                                                    'E',  '1',  '.',  '1',  '7', 0,   0,   0};

constexpr std::uint32_t kVectorRootData = 0x00000004;      // VECTOR_ROOT_E131_DATA
constexpr std::uint32_t kVectorRootExtended = 0x00000008;  // VECTOR_ROOT_E131_EXTENDED
constexpr std::uint32_t kVectorFramingData = 0x00000002;   // VECTOR_E131_DATA_PACKET
// Same value as kVectorFramingData, so the framing vector means something only together with the
// root vector.
constexpr std::uint32_t kVectorFramingDiscovery = 0x00000002;  // VECTOR_E131_EXTENDED_DISCOVERY
constexpr std::uint32_t kVectorFramingSync = 0x00000001;  // VECTOR_E131_EXTENDED_SYNCHRONIZATION
constexpr std::uint8_t kVectorDmpSetProperty = 0x02;       // VECTOR_DMP_SET_PROPERTY
constexpr std::uint8_t kDmpAddressAndDataType = 0xA1;
constexpr std::uint32_t kVectorUniverseList = 0x00000001;  // VECTOR_UNIVERSE_DISCOVERY_UNIVERSE_LIST

// Where each layer starts, and the fields after the framing layer's name.
constexpr std::size_t kRootPdu = 16;
// Two bytes of flags and length and a 4-byte vector precede the CID: 16 + 6 = 22.
constexpr std::size_t kCidAt = 22;
constexpr std::size_t kFramingPdu = 38;
constexpr std::size_t kNameAt = 44;
constexpr std::size_t kPriorityAt = 108;
constexpr std::size_t kSyncAt = 109;
constexpr std::size_t kSequenceAt = 111;
constexpr std::size_t kOptionsAt = 112;
constexpr std::size_t kUniverseAt = 113;
constexpr std::size_t kDmpPdu = 115;
// The discovery packet has no priority to universe fields; four bytes after the name, left at
// zero, bring its next layer to 108 + 4 = 112.
constexpr std::size_t kDiscoveryPdu = 112;
constexpr std::size_t kPageAt = 118;
constexpr std::size_t kLastPageAt = 119;

constexpr std::uint16_t kFlags = 0x7000;

// Network byte order, high byte first: 0x1234 is stored as 0x12, 0x34. The buffer must already
// reach at + 1, since nothing here grows it.
void put16(Bytes& out, std::size_t at, std::uint16_t value) {
    out[at] = static_cast<std::uint8_t>(value >> 8);
    out[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

void put32(Bytes& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

std::uint16_t get16(std::span<const std::uint8_t> in, std::size_t at) {
    return static_cast<std::uint16_t>((in[at] << 8) | in[at + 1]);
}

// Each byte is widened to 32 unsigned bits before the shift, since a byte of 0x80 or more shifted
// by 24 would not fit a signed int.
std::uint32_t get32(std::span<const std::uint8_t> in, std::size_t at) {
    return (std::uint32_t{in[at]} << 24) | (std::uint32_t{in[at + 1]} << 16) |
           (std::uint32_t{in[at + 2]} << 8) | std::uint32_t{in[at + 3]};
}

// A PDU's flags and length: the length runs from `at` to the packet's end.
void put_pdu_length(Bytes& out, std::size_t at) {
    // The buffer must have its final size by now. With 512 slots the packet is 638 bytes, so the
    // root length is 638 - 16 = 622 (0x26E) and the word is 0x726E. The largest packet built here
    // is a full discovery page of 1144 bytes, which still fits twelve bits.
    put16(out, at, static_cast<std::uint16_t>(kFlags | (out.size() - at)));
}

// The length must match exactly, so a datagram with trailing or missing bytes is refused. The
// caller makes sure that at + 1 is inside the datagram.
bool pdu_fits(std::span<const std::uint8_t> in, std::size_t at) {
    const std::uint16_t word = get16(in, at);
    return (word & 0xF000) == kFlags && (word & 0x0FFF) == in.size() - at;
}

// The root layer and the framing layer's common start.
Bytes start_packet(std::size_t size, std::uint32_t root_vector, const Cid& cid,
                   std::uint32_t framing_vector, std::string_view source_name) {
    // Zero fill supplies the name's NUL padding and the fields that are not written later.
    Bytes out(size, 0);
    std::copy(kPreamble.begin(), kPreamble.end(), out.begin());
    put_pdu_length(out, kRootPdu);
    put32(out, kRootPdu + 2, root_vector);
    std::copy(cid.begin(), cid.end(), out.begin() + kCidAt);
    put_pdu_length(out, kFramingPdu);
    put32(out, kFramingPdu + 2, framing_vector);
    // One byte less than the field, so at least one NUL follows the name, which parse() requires.
    const std::string name = tavrelo::cut_to_bytes(source_name, kSourceNameField - 1);
    std::copy(name.begin(), name.end(), out.begin() + kNameAt);
    return out;
}

bool universe_ok(std::uint16_t universe) {
    return universe >= kMinUniverse && universe <= kMaxUniverse;
}

ParseError refused(std::string why) {
    return ParseError{std::move(why)};
}

}  // namespace

Bytes build_data(const DataPacket& packet) {
    if (!universe_ok(packet.universe))
        throw std::invalid_argument("sACN universe must be 1..63999, not " +
                                    std::to_string(packet.universe));
    if (packet.priority > kMaxPriority)
        throw std::invalid_argument("sACN priority must be 0..200, not " +
                                    std::to_string(packet.priority));
    if (packet.dmx.size() > kMaxSlots)
        throw std::invalid_argument("sACN carries at most 512 slots, not " +
                                    std::to_string(packet.dmx.size()));
    Bytes out = start_packet(kDataHeaderSize + packet.dmx.size(), kVectorRootData, packet.cid,
                             kVectorFramingData, packet.source_name);
    out[kPriorityAt] = packet.priority;
    put16(out, kSyncAt, packet.sync_address);
    out[kSequenceAt] = packet.sequence;
    out[kOptionsAt] = packet.options;
    put16(out, kUniverseAt, packet.universe);
    put_pdu_length(out, kDmpPdu);
    out[kDmpPdu + 2] = kVectorDmpSetProperty;
    out[kDmpPdu + 3] = kDmpAddressAndDataType;
    put16(out, kDmpPdu + 4, 0x0000);  // first property address
    put16(out, kDmpPdu + 6, 0x0001);  // address increment
    // The start code counts as a value, so 512 slots give 513.
    put16(out, kDmpPdu + 8, static_cast<std::uint16_t>(packet.dmx.size() + 1));
    out[kDataHeaderSize - 1] = packet.start_code;
    std::copy(packet.dmx.begin(), packet.dmx.end(), out.begin() + kDataHeaderSize);
    return out;
}

Bytes build_discovery(const DiscoveryPage& page) {
    if (page.universes.size() > kUniversesPerPage)
        throw std::invalid_argument("a discovery page lists at most 512 universes");
    if (page.page > page.last_page)
        throw std::invalid_argument("a discovery page after the last one");
    for (std::size_t i = 0; i < page.universes.size(); ++i) {
        if (!universe_ok(page.universes[i]))
            throw std::invalid_argument("sACN universe must be 1..63999, not " +
                                        std::to_string(page.universes[i]));
        // Equal neighbours are refused too, the same rule parse() applies.
        if (i > 0 && page.universes[i] <= page.universes[i - 1])
            throw std::invalid_argument("a discovery page lists its universes ascending, once");
    }
    Bytes out = start_packet(kDiscoveryHeaderSize + 2 * page.universes.size(),
                             kVectorRootExtended, page.cid, kVectorFramingDiscovery,
                             page.source_name);
    put_pdu_length(out, kDiscoveryPdu);
    put32(out, kDiscoveryPdu + 2, kVectorUniverseList);
    out[kPageAt] = page.page;
    out[kLastPageAt] = page.last_page;
    for (std::size_t i = 0; i < page.universes.size(); ++i)
        put16(out, kDiscoveryHeaderSize + 2 * i, page.universes[i]);
    return out;
}

std::vector<DiscoveryPage> discovery_pages(const Cid& cid, std::string_view source_name,
                                           std::vector<std::uint16_t> universes) {
    // unique() drops only neighbouring repeats, so the list must be sorted first.
    std::sort(universes.begin(), universes.end());
    universes.erase(std::unique(universes.begin(), universes.end()), universes.end());
    // Out-of-range universes are dropped silently here, because build_discovery() would throw on
    // them.
    std::erase_if(universes, [](std::uint16_t u) { return !universe_ok(u); });
    // Rounds up: 513 universes give (513 + 511) / 512 = 2 pages, and none give 0, raised to 1 so
    // that there is still a page with an empty list.
    const std::size_t count =
        std::max<std::size_t>(1, (universes.size() + kUniversesPerPage - 1) / kUniversesPerPage);
    // 256 pages of 512 would be more universes than there are.
    std::vector<DiscoveryPage> pages(count);
    for (std::size_t p = 0; p < count; ++p) {
        DiscoveryPage& page = pages[p];
        page.cid = cid;
        page.source_name = tavrelo::cut_to_bytes(source_name, kSourceNameField - 1);
        // Page numbers start at 0. The 63999 valid universes fill at most 125 pages, so p and
        // count - 1 fit a byte.
        page.page = static_cast<std::uint8_t>(p);
        page.last_page = static_cast<std::uint8_t>(count - 1);
        const std::size_t from = p * kUniversesPerPage;
        const std::size_t to = std::min(universes.size(), from + kUniversesPerPage);
        page.universes.assign(universes.begin() + static_cast<std::ptrdiff_t>(from),
                              universes.begin() + static_cast<std::ptrdiff_t>(to));
    }
    return pages;
}

std::string multicast_address(std::uint16_t universe) {
    // The high byte, then the low: universe 258 is 0x0102 and ends in 1.2.
    return "239.255." + std::to_string(universe >> 8) + "." + std::to_string(universe & 0xFF);
}

Parsed parse(std::span<const std::uint8_t> in) {
    // This bound makes the fixed-offset reads up to byte 119 valid, so the checks of the outer
    // layers need no size tests of their own.
    if (in.size() < kDiscoveryHeaderSize)
        return refused("shorter than any E1.31 packet");
    if (!std::equal(kPreamble.begin(), kPreamble.end(), in.begin()))
        return refused("not an ACN packet (preamble or identifier)");
    if (!pdu_fits(in, kRootPdu))
        return refused("root layer: flags or length");
    if (!pdu_fits(in, kFramingPdu))
        return refused("framing layer: flags or length");
    const std::uint8_t* name_field = in.data() + kNameAt;
    // The search stops at the end of the 64-byte field, and the name is what precedes the first
    // NUL; bytes after it are ignored.
    const void* nul = std::memchr(name_field, 0, kSourceNameField);
    if (nul == nullptr)
        return refused("source name without its NUL");
    const std::string name = tavrelo::repair_utf8(std::string_view(
        reinterpret_cast<const char*>(name_field),
        static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - name_field)));
    Cid cid{};
    std::copy_n(in.begin() + kCidAt, cid.size(), cid.begin());

    const std::uint32_t root_vector = get32(in, kRootPdu + 2);
    const std::uint32_t framing_vector = get32(in, kFramingPdu + 2);
    if (root_vector == kVectorRootExtended) {
        if (framing_vector == kVectorFramingSync)
            return refused("synchronization packet (not taken)");
        if (framing_vector != kVectorFramingDiscovery)
            return refused("extended packet of an unknown vector");
        if (!pdu_fits(in, kDiscoveryPdu))
            return refused("discovery layer: flags or length");
        if (get32(in, kDiscoveryPdu + 2) != kVectorUniverseList)
            return refused("discovery layer: unknown vector");
        const std::size_t list = in.size() - kDiscoveryHeaderSize;
        // Two bytes per universe, so an odd remainder cannot be a list; an empty one is accepted.
        if (list % 2 != 0 || list / 2 > kUniversesPerPage)
            return refused("discovery layer: universe list length");
        DiscoveryPage page;
        page.cid = cid;
        page.source_name = name;
        page.page = in[kPageAt];
        page.last_page = in[kLastPageAt];
        if (page.page > page.last_page)
            return refused("discovery layer: page after the last");
        for (std::size_t i = 0; i < list / 2; ++i) {
            const std::uint16_t universe = get16(in, kDiscoveryHeaderSize + 2 * i);
            if (!page.universes.empty() && universe <= page.universes.back())
                return refused("discovery layer: universes not ascending");
            page.universes.push_back(universe);
        }
        return page;
    }
    if (root_vector != kVectorRootData)
        return refused("root layer: unknown vector");
    if (framing_vector != kVectorFramingData)
        return refused("framing layer: unknown vector");
    // The first size check passes from 120 bytes, but the DMP layer's fields and start code reach
    // byte 125.
    if (in.size() < kDataHeaderSize)
        return refused("data packet without its start code");
    DataPacket packet;
    packet.cid = cid;
    packet.source_name = name;
    packet.priority = in[kPriorityAt];
    packet.sync_address = get16(in, kSyncAt);
    packet.sequence = in[kSequenceAt];
    packet.options = in[kOptionsAt];
    packet.universe = get16(in, kUniverseAt);
    if (packet.priority > kMaxPriority)
        return refused("priority above 200");
    // Discovery universe 64214 is outside this range, so a data packet that names it is refused.
    if (!universe_ok(packet.universe))
        return refused("universe outside 1..63999");
    if (!pdu_fits(in, kDmpPdu))
        return refused("DMP layer: flags or length");
    if (in[kDmpPdu + 2] != kVectorDmpSetProperty || in[kDmpPdu + 3] != kDmpAddressAndDataType ||
        get16(in, kDmpPdu + 4) != 0x0000 || get16(in, kDmpPdu + 6) != 0x0001)
        return refused("DMP layer: vector, type, first address or increment");
    const std::size_t values = get16(in, kDmpPdu + 8);
    // The count includes the start code at byte 125: a 638-byte datagram must say 638 - 125 = 513.
    // Since the size is at least 126, a count of 0 cannot pass.
    if (values != in.size() - (kDataHeaderSize - 1) || values > kMaxSlots + 1)
        return refused("DMP layer: property value count");
    packet.start_code = in[kDataHeaderSize - 1];
    packet.dmx.assign(in.begin() + kDataHeaderSize, in.end());
    return packet;
}

}  // namespace sacn
