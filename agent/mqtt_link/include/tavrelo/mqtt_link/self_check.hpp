#pragma once
#include <string>

namespace tavrelo::mqtt_link {

// Initialises libmosquitto, creates (and drops) one client with the link's
// options and builds one status message and one acknowledgement, without any
// connection. Throws std::runtime_error with a message when something fails.
void self_check();

// libmosquitto's version, "major.minor.revision".
std::string library_version();

}  // namespace tavrelo::mqtt_link
