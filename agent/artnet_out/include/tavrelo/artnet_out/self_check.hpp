#pragma once

namespace tavrelo::artnet_out {

// A dry-run sender sends the default channels and the test packet, and a
// fader on a stepped clock fades half way; throws std::exception with a
// message when a count or a level is off. No socket, no display.
void self_check();

}  // namespace tavrelo::artnet_out
