#pragma once

namespace tavrelo::service_check {

// Initialises libcurl and makes sure it can speak HTTPS (a TLS backend and
// the https protocol), without any network access. Throws std::runtime_error
// with a message when it cannot.
void self_check();

}  // namespace tavrelo::service_check
