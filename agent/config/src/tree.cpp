// The configuration tree as data: merge, parse, file text, typed reads.
#include "tavrelo/config/config.hpp"

#include <cctype>

#include "tavrelo/json_read.hpp"
#include "tavrelo/utf8_text.hpp"

namespace tavrelo::config {
namespace {

// The result points into cfg, so it holds only while that tree is left unchanged. A root or
// section that is not an object counts as a missing key, which lets the typed reads run on a
// damaged tree.
const Json* find_value(const Json& cfg, std::string_view section, std::string_view key) {
    if (!cfg.is_object())
        return nullptr;
    const auto s = cfg.find(section);
    if (s == cfg.end() || !s->is_object())
        return nullptr;
    const auto k = s->find(key);
    return k == s->end() ? nullptr : &*k;
}

const Json& default_value(std::string_view section, std::string_view key) {
    const Json* value = find_value(DEFAULTS(), section, key);
    // Static, because a reference to it is returned. A null passes no type test, so a key the
    // defaults lack reads as "", 0 or false.
    static const Json null_value;
    return value ? *value : null_value;
}

}  // namespace

// Goes down only where both sides hold an object; elsewhere the override's value wins whole, null
// and arrays included. Known keys keep their place and new ones go last.
Json deep_merge(const Json& base, const Json& override) {
    Json result = base;
    // A root that is null or a list gives nothing to merge, so the base comes back as it was.
    if (!override.is_object() || !result.is_object())
        return result;
    for (const auto& [key, value] : override.items()) {
        const auto existing = result.find(key);
        if (existing != result.end() && existing->is_object() && value.is_object()) {
            *existing = deep_merge(*existing, value);
        } else {
            result[key] = value;
        }
    }
    return result;
}

namespace {

std::optional<Json> read_config_object(std::string_view text) {
    // Read back with the reader that takes every token our writer writes:
    // one NaN (a stream_hz, say) must not cost the whole configuration and
    // with it the pairing code.
    if (repair_utf8(text) != text)
        return std::nullopt;
    // A parse error and a root that is not an object end the same way, in nullopt.
    try {
        Json parsed = json::parse_lenient(text);
        if (parsed.is_object())
            return parsed;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

bool blank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The cast matters: isalnum is undefined for negative values, which bytes of Cyrillic text can be
// where char is signed.
bool code_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
}

}  // namespace

Json parse_config_text(std::string_view text) {
    return read_config_object(text).value_or(Json::object());
}

// Tells apart what parse_config_text gives one answer for: a blank file and a broken one both
// become {}, but only the broken one counts as damaged.
bool config_text_damaged(std::string_view text) {
    return !blank(text) && !read_config_object(text).has_value();
}

// Searches the raw text, since a cut file has no tree to look in. Only the first quoted "pairing"
// is tried, at whatever depth it stands.
std::optional<std::string> salvage_pairing_code(std::string_view text) {
    constexpr std::string_view kMember = "\"pairing\"";
    constexpr std::size_t kLongest = 64;
    const std::size_t at = text.find(kMember);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::size_t i = at + kMember.size();
    auto skip_space = [&] {
        while (i < text.size() && std::string_view(" \t\r\n").find(text[i]) != std::string_view::npos)
            ++i;
    };
    skip_space();
    if (i >= text.size() || text[i] != ':')
        return std::nullopt;
    ++i;
    skip_space();
    if (i >= text.size() || text[i] != '"')
        return std::nullopt;
    const std::size_t begin = ++i;
    while (i < text.size() && code_char(text[i]) && i - begin < kLongest)
        ++i;
    // The closing quote proves the code is whole. "TAV-AB cut at the end of the text is refused,
    // and so is a code of 65 characters: the scan stops after 64 and meets a letter here.
    if (i == begin || i >= text.size() || text[i] != '"')
        return std::nullopt;
    return std::string(text.substr(begin, i - begin));
}

std::string config_file_text(const Json& cfg) {
    // A copy, so the caller's tree keeps its password.
    Json on_disk = cfg;
    if (on_disk.is_object()) {
        const auto service = on_disk.find("service");
        if (service != on_disk.end() && service->is_object())
            service->erase("mqtt_pass");
    }
    return json::dump_indented(on_disk);
}

std::string config_file_text_with_password(const Json& cfg) {
    return json::dump_indented(cfg);
}

std::string get_string(const Json& cfg, std::string_view section, std::string_view key) {
    const Json* value = find_value(cfg, section, key);
    if (value && value->is_string())
        return value->get<std::string>();
    const Json& fallback = default_value(section, key);
    return fallback.is_string() ? fallback.get<std::string>() : std::string();
}

// Nothing is converted: 25.5 or "40" under stream_hz gives the default 40.
long long get_int(const Json& cfg, std::string_view section, std::string_view key) {
    const Json* value = find_value(cfg, section, key);
    if (value && value->is_number_integer())
        return value->get<long long>();
    const Json& fallback = default_value(section, key);
    return fallback.is_number_integer() ? fallback.get<long long>() : 0;
}

double get_number(const Json& cfg, std::string_view section, std::string_view key) {
    const Json* value = find_value(cfg, section, key);
    if (value && value->is_number())
        return value->get<double>();
    const Json& fallback = default_value(section, key);
    return fallback.is_number() ? fallback.get<double>() : 0.0;
}

bool get_bool(const Json& cfg, std::string_view section, std::string_view key) {
    const Json* value = find_value(cfg, section, key);
    if (value && value->is_boolean())
        return value->get<bool>();
    const Json& fallback = default_value(section, key);
    return fallback.is_boolean() && fallback.get<bool>();
}

// Repairs the tree as it goes: a section of another type is discarded and replaced by an empty
// object.
Json& section(Json& cfg, std::string_view name) {
    if (!cfg.is_object())
        cfg = Json::object();
    // A missing key is inserted as null, so the check below handles missing, null and scalar
    // alike.
    Json& slot = cfg[std::string(name)];
    if (!slot.is_object())
        slot = Json::object();
    return slot;
}

void set_value(Json& cfg, std::string_view name, std::string_view key, Json value) {
    section(cfg, name)[std::string(key)] = std::move(value);
}

}  // namespace tavrelo::config
