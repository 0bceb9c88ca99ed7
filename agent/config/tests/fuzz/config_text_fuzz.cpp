// Whatever is found in agent.json, loading it never throws or crashes: the
// merge keeps the defaults' shape, every typed read answers, the file text
// written back reads back to the same tree, and a salvaged pairing code is
// always a plain code.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tavrelo/config/config.hpp"

namespace {

using namespace tavrelo::config;

void check(bool condition) {
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Json parsed = parse_config_text(text);
    check(parsed.is_object());
    // Whatever the loader could use is no damage to be copied aside.
    check(parsed.empty() || !config_text_damaged(text));
    Json cfg = deep_merge(DEFAULTS(), parsed);
    check(cfg.is_object());
    for (const auto& [name, defaults] : DEFAULTS().items()) {
        for (const auto& [key, value] : defaults.items()) {
            get_string(cfg, name, key);
            get_int(cfg, name, key);
            get_number(cfg, name, key);
            get_bool(cfg, name, key);
        }
        check(section(cfg, name).is_object());
    }
    const std::string written = config_file_text(cfg);
    check(!config_text_damaged(written));
    check(config_file_text(parse_config_text(written)) == written);
    if (const auto code = salvage_pairing_code(text)) {
        check(!code->empty() && code->size() <= 64);
        for (const char c : *code)
            check(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_');
    }
    return 0;
}
