// The configuration tree as data: merge, parse, file text, typed reads.
#include "tavrelo/config/config.hpp"

#include "tavrelo/json_read.hpp"
#include "tavrelo/utf8_text.hpp"

namespace tavrelo::config {
namespace {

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
    static const Json null_value;
    return value ? *value : null_value;
}

}  // namespace

Json deep_merge(const Json& base, const Json& override) {
    Json result = base;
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

Json parse_config_text(std::string_view text) {
    // Read back with the reader that takes every token our writer writes:
    // one NaN (a stream_hz, say) must not cost the whole configuration and
    // with it the pairing code.
    if (repair_utf8(text) != text)
        return Json::object();
    try {
        Json parsed = json::parse_lenient(text);
        return parsed.is_object() ? parsed : Json::object();
    } catch (const std::exception&) {
        return Json::object();
    }
}

std::string config_file_text(const Json& cfg) {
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

Json& section(Json& cfg, std::string_view name) {
    if (!cfg.is_object())
        cfg = Json::object();
    Json& slot = cfg[std::string(name)];
    if (!slot.is_object())
        slot = Json::object();
    return slot;
}

void set_value(Json& cfg, std::string_view name, std::string_view key, Json value) {
    section(cfg, name)[std::string(key)] = std::move(value);
}

}  // namespace tavrelo::config
