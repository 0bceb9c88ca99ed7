/*
 * Turns JSON status records into pairs of row name and display text, with no widgets involved. The
 * row builders read through one helper that supplies a fallback for missing fields, so a partial
 * record still yields a full set of rows. self_check compares sample records with the expected
 * text and throws on a difference.
 */
#include "tavrelo/ui/widgets/status_rows.hpp"

#include <stdexcept>

namespace tavrelo::status {
namespace {

constexpr char kDash[] = "—";

// The field's plain text; `fallback` when it is absent, or (with
// `empty_too`) null or an empty string.
std::string field(const Record& record, const char* key, const std::string& fallback,
                  bool empty_too = true) {
    // A record that is not an object counts as one with no fields.
    if (!record.is_object() || !record.contains(key))
        return fallback;
    const Record& value = record.at(key);
    // Without empty_too an empty string stays empty, and a null goes on to plain_text and shows as
    // the word null.
    if (empty_too && (value.is_null() || (value.is_string() && value.get<std::string>().empty())))
        return fallback;
    return plain_text(value);
}

}  // namespace

std::string row_text(const std::string& key, const std::string& value) {
    return key + ":  " + value;
}

std::string title_style(bool ok) {
    return std::string("QGroupBox::title { color: ") + (ok ? kGoodColour : kBadColour) + "; }";
}

std::string plain_text(const Record& value) {
    // dump would put quotes around a string, so strings are taken directly. Other values appear as
    // JSON: the number 1234 becomes 1234.
    return value.is_string() ? value.get<std::string>() : value.dump();
}

Rows service_rows(const Record& record) {
    return {
        // An empty address shows empty: only a missing one is a dash.
        {"адрес", field(record, "address", kDash, false)},
        {"пользователь", field(record, "user", kDash)},
        {"статус", field(record, "detail", "не подключён")},
    };
}

Rows spectrometer_rows(const Record& record) {
    return {{"порт", field(record, "port", kDash)}, {"модель", field(record, "model", kDash)}};
}

Rows artnet_rows(const Record& record) {
    return {
        {"режим", field(record, "mode", "локальный тест")},
        {"сейчас", field(record, "flow", "только ручные отправки")},
        {"пакетов", field(record, "packets", "0", false)},
    };
}

// Entries are joined with a comma and a space, so ["a", 2] gives "a, 2". An absent list, or a
// value that is not an array, gives an empty string.
std::string conflict_sources(const Record& record) {
    std::string sources;
    if (!record.is_object() || !record.contains("conflicts") || !record.at("conflicts").is_array())
        return sources;
    for (const Record& source : record.at("conflicts")) {
        if (!sources.empty())
            sources += ", ";
        sources += plain_text(source);
    }
    return sources;
}

void self_check() {
    auto require = [](bool ok, const char* what) {
        if (!ok)
            throw std::runtime_error(std::string("status card: ") + what);
    };
    require(row_text("порт", "—") == "порт:  —", "row text");
    require(title_style(true) == "QGroupBox::title { color: #1e9e5a; }", "good title");
    const Rows start = service_rows(Record::parse(R"({"connected": false})"));
    require(start == Rows{{"адрес", "—"}, {"пользователь", "—"}, {"статус", "не подключён"}},
            "service rows at start");
    require(service_rows(Record::parse(R"({"address": ""})"))[0].second.empty(), "empty address");
    // Picks the row by position, so the order in artnet_rows matters here.
    require(artnet_rows(Record::parse(R"({"packets": 1234})"))[2].second == "1234", "packets");
}

}  // namespace tavrelo::status
