#include "service_check/text_cut.hpp"

namespace tavrelo {

namespace {

// UTF-8 continuation bytes are 10xxxxxx (RFC 3629, section 3); every other
// byte starts a character.
bool starts_character(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0U) != 0x80U;
}

}  // namespace

std::string cut_chars(std::string_view text, std::size_t max_chars) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (starts_character(text[i])) {
            if (seen == max_chars) {
                return std::string(text.substr(0, i));
            }
            ++seen;
        }
    }
    return std::string(text);
}

}  // namespace tavrelo
