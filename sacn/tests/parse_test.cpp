// The parser: what we build reads back the same, and a table of broken
// packets, each refused for its own fault.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sacn/packet.hpp"

namespace sacn {
namespace {

const Cid kCid = {0xde, 0xad, 0xbe, 0xef, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

// Non-ASCII text and values such as 150 and 200 make a field that is lost or swapped on the way
// show up in the comparison.
DataPacket data() {
    DataPacket p;
    p.cid = kCid;
    p.source_name = "Консоль B";
    p.priority = 150;
    p.sequence = 200;
    p.universe = 7;
    p.dmx = {1, 2, 3, 255};
    return p;
}

// Reports a refusal without leaving the test, because a fatal ASSERT cannot be used in a function
// that returns a value. The caller then compares against an empty T and fails there too.
template <typename T>
T parsed_as(const Bytes& bytes) {
    const Parsed parsed = parse(bytes);
    if (const auto* error = std::get_if<ParseError>(&parsed))
        ADD_FAILURE() << "refused: " << error->what;
    // The check comes before std::get, which would throw if the variant held the other packet
    // type.
    return std::holds_alternative<T>(parsed) ? std::get<T>(parsed) : T{};
}

TEST(Parse, ReadsBackWhatWeBuild) {
    DataPacket p = data();
    EXPECT_EQ(parsed_as<DataPacket>(build_data(p)), p);
    // Both option bits together with the full 512 slots show that the flags are read independently
    // and that the longest frame survives the trip.
    p.options = kOptionTerminated | kOptionPreview;
    p.dmx.assign(512, 0x80);
    const DataPacket back = parsed_as<DataPacket>(build_data(p));
    EXPECT_EQ(back, p);
    EXPECT_TRUE(back.terminated());
    EXPECT_TRUE(back.preview());

    DiscoveryPage page;
    page.cid = kCid;
    page.source_name = "узел";
    // A middle page, so that page and last_page differ and a swap of the two would be noticed.
    page.page = 1;
    page.last_page = 2;
    page.universes = {3, 4, 64000};  // a list may name any universe it likes
    page.universes.pop_back();
    EXPECT_EQ(parsed_as<DiscoveryPage>(build_discovery(page)), page);
}

TEST(Parse, RefusesBrokenPackets) {
    // Four slots make this packet 130 bytes long, and the offsets in the table below count on that
    // layout.
    const Bytes good = build_data(data());
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    };
    // Most entries change one field and leave the rest consistent. A length or count moved by one
    // no longer agrees with the datagram's size, and 0xfa00 is 64000, one past the highest
    // universe.
    const Case cases[] = {
        {"too short", [](Bytes& b) { b.resize(100); }},
        {"preamble size", [](Bytes& b) { b[1] = 0x11; }},
        {"identifier", [](Bytes& b) { b[4] = 'B'; }},
        {"root flags", [](Bytes& b) { b[16] = 0x60; }},
        {"root length", [](Bytes& b) { b[17] += 1; }},
        {"root vector", [](Bytes& b) { b[21] = 0x05; }},
        {"framing length", [](Bytes& b) { b[39] -= 1; }},
        {"framing vector", [](Bytes& b) { b[43] = 0x03; }},
        {"name without NUL", [](Bytes& b) { std::fill(b.begin() + 44, b.begin() + 108, 'x'); }},
        {"priority 201", [](Bytes& b) { b[108] = 201; }},
        {"universe 0", [](Bytes& b) { b[113] = 0; b[114] = 0; }},
        {"universe 64000", [](Bytes& b) { b[113] = 0xfa; b[114] = 0x00; }},
        {"DMP length", [](Bytes& b) { b[116] += 1; }},
        {"DMP vector", [](Bytes& b) { b[117] = 0x01; }},
        {"address and data type", [](Bytes& b) { b[118] = 0xa2; }},
        {"first address", [](Bytes& b) { b[120] = 1; }},
        {"increment", [](Bytes& b) { b[122] = 2; }},
        {"value count", [](Bytes& b) { b[124] += 1; }},
        {"a byte more than the lengths say", [](Bytes& b) { b.push_back(0); }},
        {"a byte less", [](Bytes& b) { b.pop_back(); }},
        {"a sync packet", [](Bytes& b) { b[21] = 0x08; b[43] = 0x01; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so that damage does not pile up from one to the next.
        Bytes bad = good;
        c.damage(bad);
        const Parsed parsed = parse(bad);
        // Fatal on purpose: the std::get below would throw on a packet that was accepted.
        ASSERT_TRUE(std::holds_alternative<ParseError>(parsed));
        EXPECT_FALSE(std::get<ParseError>(parsed).what.empty());
    }
}

TEST(Parse, RefusesBrokenDiscoveryPages) {
    DiscoveryPage page;
    page.cid = kCid;
    page.universes = {1, 2, 3};
    // Three universes fill offsets 120 to 125. Setting byte 121 to 9 therefore turns the list into
    // 9, 2, 3, and setting byte 118 to 1 puts the page past last_page, which is 0.
    const Bytes good = build_discovery(page);
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    };
    const Case cases[] = {
        {"odd list", [](Bytes& b) { b.push_back(0); }},
        {"layer vector", [](Bytes& b) { b[117] = 0x02; }},
        {"page after the last", [](Bytes& b) { b[118] = 1; }},
        {"not ascending", [](Bytes& b) { b[121] = 9; }},
        {"layer length", [](Bytes& b) { b[113] -= 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad = good;
        c.damage(bad);
        // The extra byte makes the list seven bytes long, and the three lengths grow with it: 110
        // to 111, 88 to 89 and 14 to 15.
        if (std::string(c.what) == "odd list") {
            // Every PDU length must still tell the truth for the list's own
            // check to be the one that fails.
            bad[17] += 1;
            bad[39] += 1;
            bad[113] += 1;
        }
        EXPECT_TRUE(std::holds_alternative<ParseError>(parse(bad)));
    }
}

TEST(Parse, RepairsANameThatIsNotUtf8) {
    Bytes packet = build_data(data());
    // Offset 44 is the first byte of the name, and 0xff cannot occur in UTF-8. The packet is still
    // taken, with U+FFFD (EF BF BD) in place of the bad byte; what follows it is left unchecked.
    packet[44] = 0xff;
    EXPECT_EQ(parsed_as<DataPacket>(packet).source_name.substr(0, 3), "\xef\xbf\xbd");
}

}  // namespace
}  // namespace sacn
