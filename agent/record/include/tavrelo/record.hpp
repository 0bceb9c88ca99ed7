#pragma once
// The status record: what the screens, the state hub and the MQTT link hand
// each other. Qt Core only, so that the link and the window can both speak
// it without either including the other.
#include <QMetaType>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavrelo {

// String keys, values booleans, numbers, strings, null and lists, in
// insertion order. An absent key reads as absent; consumers treat an absent
// boolean as false (see record_flag).
using Record = nlohmann::ordered_json;

// The boolean under `key`, false when absent or not a boolean.
bool record_flag(const Record& record, const char* key);

// The text under `key`, or `fallback` when absent or not a string.
std::string record_text(const Record& record, const char* key, const std::string& fallback = {});

// The list of numbers under `key` (a spectrum's `nm` or `vals`); a
// non-number entry reads as 0, a missing or non-list member as empty.
std::vector<double> record_numbers(const Record& record, const char* key);

// Records cross threads through queued connections, which copy them by the
// meta-type system; idempotent, callable from any constructor.
void register_record_type();

}  // namespace tavrelo

Q_DECLARE_METATYPE(tavrelo::Record)
