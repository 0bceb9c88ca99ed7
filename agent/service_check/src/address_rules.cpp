#include "service_check/address_rules.hpp"

namespace tavrelo {

namespace {

// One left-to-right pass that replaces non-overlapping occurrences, so text
// that only forms `needle` after a removal stays as it is.
std::string remove_all(std::string_view text, std::string_view needle) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(needle); at != std::string_view::npos;
         at = text.find(needle, from)) {
        out.append(text.substr(from, at - from));
        from = at + needle.size();
    }
    out.append(text.substr(from));
    return out;
}

}  // namespace

std::string service_url(std::string_view address, std::string_view path) {
    const std::size_t last = address.find_last_not_of('/');
    const std::string_view base =
        last == std::string_view::npos ? std::string_view{} : address.substr(0, last + 1);
    std::string url(base);
    url.append(path);
    return url;
}

std::string broker_host(std::string_view address) {
    const std::string without_schemes = remove_all(remove_all(address, "https://"), "http://");
    std::string host = without_schemes.substr(0, without_schemes.find('/'));
    // The service's HTTPS port says nothing about the broker's, and an IPv6
    // literal is written in brackets only inside a URL.
    if (host.starts_with('[')) {
        const std::size_t close = host.find(']');
        if (close != std::string::npos)
            return host.substr(1, close - 1);
    }
    const std::size_t colon = host.find(':');
    if (colon != std::string::npos && host.find(':', colon + 1) == std::string::npos &&
        host.find_first_not_of("0123456789", colon + 1) == std::string::npos) {
        host.erase(colon);
    }
    return host;
}

std::string_view trim_spaces(std::string_view text) {
    constexpr std::string_view kSpaces = " \t\n\r\f\v";
    const std::size_t first = text.find_first_not_of(kSpaces);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kSpaces) - first + 1);
}

bool is_https_address(std::string_view address) {
    return address.starts_with("https://");
}

}  // namespace tavrelo
