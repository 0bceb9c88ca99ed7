/*
 * Reads members of a status record by checking the shape before converting, so a non-object
 * record, an absent key or a value of another type gives the default instead of a JSON type
 * exception.
 */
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

std::vector<double> record_numbers(const Record& record, const char* key) {
    std::vector<double> out;
    if (!record.is_object())
        return out;
    const auto it = record.find(key);
    if (it == record.end() || !it->is_array())
        return out;
    out.reserve(it->size());
    // A non-number still takes its place as 0; skipping it would shift later entries and break the
    // pairing of `nm` with `vals` by index.
    for (const auto& v : *it)
        out.push_back(v.is_number() ? v.get<double>() : 0.0);
    return out;
}

void register_record_type() {
    qRegisterMetaType<Record>("tavrelo::Record");
}

}  // namespace tavrelo
