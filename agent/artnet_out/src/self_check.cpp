/*
 * Checks packet counting and fade interpolation without a network or waiting: the sender runs dry
 * and the fader reads a clock moved by hand. The first check that fails throws std::runtime_error
 * through require().
 */
#include "tavrelo/artnet_out/self_check.hpp"

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "tavrelo/artnet_out/artnet_sender.hpp"
#include "tavrelo/artnet_out/fader.hpp"

namespace tavrelo::artnet_out {

namespace {

void require(bool condition, const std::string& what) {
    if (!condition)
        throw std::runtime_error("artnet_out self-check: " + what);
}

}  // namespace

void self_check() {
    ArtNetSender sender(ArtNetSender::BROADCAST_HOST, 6454, true);
    const json::Json mapping = json::Json::parse(
        R"([{"universe": 100, "address": 1}, {"universe": 100, "address": 2},
            {"universe": 101, "address": 1}])");
    const std::vector<double> levels = {1.0, 0.5, 0.0};
    sender.send_levels(mapping, levels);
    require(sender.sent() == 2, "two universes should give two packets");
    // An 18-byte Art-Net header plus eight slots.
    require(sender.send_test().size() == 26, "the test packet should be 26 bytes");

    using namespace std::chrono_literals;
    auto now = std::chrono::steady_clock::time_point{};
    // The lambda holds now by reference, so moving it by 1 s below moves the fader's clock: 0 + (1
    // - 0) * 1 s / 2 s = 0.5.
    Fader fader({0.0}, {1.0}, 2.0, 40.0, [&now] { return now; });
    now += 1s;
    require(std::abs(fader.current().at(0) - 0.5) < 1e-9 && !fader.done(),
            "a 2 s fade should be half way after 1 s");
}

}  // namespace tavrelo::artnet_out
