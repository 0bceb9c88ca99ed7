#include "tavrelo/record.hpp"

namespace tavrelo {

bool record_flag(const Record& record, const char* key) {
    if (!record.is_object())
        return false;
    const auto it = record.find(key);
    return it != record.end() && it->is_boolean() && it->get<bool>();
}

std::string record_text(const Record& record, const char* key, const std::string& fallback) {
    if (!record.is_object())
        return fallback;
    const auto it = record.find(key);
    return it != record.end() && it->is_string() ? it->get<std::string>() : fallback;
}

void register_record_type() {
    qRegisterMetaType<Record>("tavrelo::Record");
}

}  // namespace tavrelo
