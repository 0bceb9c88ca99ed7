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
    return without_schemes.substr(0, without_schemes.find('/'));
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
