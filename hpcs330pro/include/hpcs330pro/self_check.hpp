#pragma once
namespace hpcs {

// Checks without device, display or network that the driver can work here:
// the serial-port layer enumerates candidates, and a built-in synthetic
// result frame decodes to the expected record. Throws std::exception with a
// message when something is broken.
void self_check();

}  // namespace hpcs
