/*
 * Builds three packets with known contents and compares their hex text with fixed strings. Between
 * them they cover the plain level builder, the grouping of channels by universe, and the patch dry
 * run. The first mismatch throws, so later checks do not run; a normal return means that all three
 * matched.
 */
#include "artnet/self_check.hpp"

#include <stdexcept>
#include <string>
#include <vector>

#include "artnet/packet.hpp"
#include "artnet/patch.hpp"
#include "artnet/universe_packets.hpp"

namespace artnet {

namespace {

void expect_hex(const std::string& what, const std::string& got, const std::string& expected) {
    if (got != expected) {
        throw std::runtime_error("artnet self-check: " + what + " gives " + got + ", expected " +
                                 expected);
    }
}

}  // namespace

void self_check() {
    // The connection-test packet: eight slots at half level, universe 100.
    const std::vector<double> half(8, 0.5);
    expect_hex("test packet", to_hex(build_artdmx(100, half)),
               "4172742d4e6574000050000e0100640000088080808080808080");

    // The four default channels (slots 1 to 4 of universe 100).
    const std::vector<ChannelLevel> channels = {
        {100, 1, 1.0}, {100, 2, 0.5}, {100, 3, 0.0}, {100, 4, 0.25}};
    const auto records = build_universe_packets(channels);
    // Also guards records.front() below, which needs a non-empty vector.
    if (records.size() != 1)
        throw std::runtime_error("artnet self-check: expected one universe");
    // Slot 0 has no channel and is filled with 00, so four channels give Length 5: 00, ff (1.0),
    // 80 (0.5), 00 (0.0), 40 (63.75 rounded to 64).
    expect_hex("default channels", to_hex(records.front().packet),
               "4172742d4e6574000050000e01006400000500ff800040");

    const Json patch = {{"universe", 100}, {"channels", {{{"address", 0}}, {{"address", 1}}}}};
    expect_hex("patch", dry_run(patch, {1, 0.5}).at("packet_hex").get<std::string>(),
               "4172742d4e6574000050000e010064000002ff80");
}

}  // namespace artnet
