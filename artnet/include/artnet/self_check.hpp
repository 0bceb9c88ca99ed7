#pragma once

namespace artnet {

// Builds known packets and a patch record without any socket; throws
// std::exception with a message when a result differs from the expected bytes.
void self_check();

}  // namespace artnet
