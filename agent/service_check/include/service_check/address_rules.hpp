#pragma once
// How the service address (the configured HTTPS base address) turns into the
// URLs and the broker host that the agent contacts.
#include <string>
#include <string_view>

namespace tavrelo {

// URL rule: the address without its trailing "/" characters, then `path`
// ("/status", "/download/ca.crt"). A path in the address is kept.
std::string service_url(std::string_view address, std::string_view path);

// Host rule: every "https://" removed, then every "http://", then the text
// before the first "/", without a trailing ":port" and without the brackets
// of an IPv6 literal ("https://[::1]:8443" gives "::1"). HTTPS keeps using
// the full address.
std::string broker_host(std::string_view address);

// `text` without surrounding ASCII white space.
std::string_view trim_spaces(std::string_view text);

// True when `address` begins with "https://" exactly.
bool is_https_address(std::string_view address);

}  // namespace tavrelo
