/*
 * Lists the saved measurement files and reads one of them in full. scan_history() chooses files by
 * name, sorts them by the key taken from the name, and makes a light entry for each; for the usual
 * layout that needs just the head and the tail of the file. A file that can't be read stays in the
 * list, marked as damaged. read_stored_measurement() returns the whole spectrum of one file, and
 * throws where the list would only mark.
 */
#include "tavrelo/ui/pages/measurement_history.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "tavrelo/atomic_file.hpp"
#include "tavrelo/json_read.hpp"

namespace tavrelo {
namespace {

// The head holds "measured_at" and the summary, some 120 bytes; the rest of
// the room is for an unusually long summary.
constexpr std::size_t kHeadBytes = 4096;
// Room for the closing "]}" and up to 62 bytes of white space after it. With more than that,
// ends_whole() takes the file for a cut one.
constexpr std::size_t kTailBytes = 64;
// The comma belongs to the key, so that the text cut off before it needs only a brace to be valid
// JSON.
constexpr std::string_view kSpectrumKey = ", \"wavelength_nm\"";
constexpr std::size_t kStampLength = 15;  // YYYYmmdd-HHMMSS

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        // The cast matters: isdigit() is undefined for a negative char, which a non-ASCII file
        // name can contain.
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

std::optional<double> number_of(const json::Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}

// Fills the entry from the file's object; false when it is not a
// measurement's.
bool take_head(const json::Json& doc, HistoryEntry& entry) {
    // An object without "measured_at" or "metrics" is still accepted: the time already in the
    // entry stands, and the figures stay empty.
    if (!doc.is_object())
        return false;
    const auto at = doc.find("measured_at");
    if (at != doc.end() && at->is_string())
        entry.measured_at = history_time_text(at->get<std::string>());
    const auto metrics = doc.find("metrics");
    if (metrics != doc.end() && metrics->is_object()) {
        // The fraction is dropped, not rounded: 5603.9 becomes 5603.
        if (const auto cct = number_of(*metrics, "cct"))
            entry.cct = static_cast<std::int64_t>(*cct);
        entry.ra = number_of(*metrics, "ra");
        entry.peak_nm = number_of(*metrics, "peak_nm");
    }
    return true;
}

// Looks at the shape only: two arrays of equal length, which may be empty. Whether the elements
// are numbers is checked in read_stored_measurement().
bool has_spectrum(const json::Json& doc) {
    const auto nm = doc.find("wavelength_nm");
    const auto values = doc.find("values");
    return nm != doc.end() && values != doc.end() && nm->is_array() && values->is_array() &&
           nm->size() == values->size();
}

// The file's last bytes, white space dropped: a whole measurement file ends
// with the close of its value list and of the object.
bool ends_whole(std::ifstream& in, std::uintmax_t size) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uintmax_t>(size, kTailBytes));
    std::string tail(n, '\0');
    in.clear();
    // n is never more than size, so the offset can't go below zero: a file of 10 bytes is read
    // from its start.
    in.seekg(static_cast<std::streamoff>(size - n));
    if (!in.read(tail.data(), static_cast<std::streamsize>(n)))
        return false;
    while (!tail.empty() && std::isspace(static_cast<unsigned char>(tail.back())))
        tail.pop_back();
    return tail.size() >= 2 && tail.compare(tail.size() - 2, 2, "]}") == 0;
}

// A damaged file's content is not to be trusted: its time comes from its name.
HistoryEntry damaged(HistoryEntry entry) {
    // Takes its own copy of the entry and clears the figures, since take_head() may have filled
    // them before the damage was found.
    entry.damaged = true;
    if (const auto key = history_key(entry.path.filename().string()))
        entry.measured_at = history_time_text(key->stamp);
    entry.cct.reset();
    entry.ra.reset();
    entry.peak_nm.reset();
    return entry;
}

}  // namespace

// Reads the key out of a name made of "spec-", a stamp, an optional "-N" and ".json". A plain name
// has n = 1, one with "-12" after the stamp has n = 12, and any other name gives no key.
std::optional<HistoryKey> history_key(std::string_view name) {
    constexpr std::string_view prefix = "spec-";
    constexpr std::string_view suffix = ".json";
    // The length comes first: with at least 5 + 15 + 5 = 25 characters, prefix and suffix can't
    // overlap, and the stamp positions used below exist.
    if (name.size() < prefix.size() + kStampLength + suffix.size() ||
        name.substr(0, prefix.size()) != prefix ||
        name.substr(name.size() - suffix.size()) != suffix)
        return std::nullopt;
    const std::string_view body =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const std::string_view stamp = body.substr(0, kStampLength);
    // Checks for digits, not for a real date: month 13 would pass.
    if (!all_digits(stamp.substr(0, 8)) || stamp[8] != '-' || !all_digits(stamp.substr(9)))
        return std::nullopt;
    HistoryKey key{std::string(stamp), 1};
    const std::string_view rest = body.substr(kStampLength);
    if (rest.empty())
        return key;
    // A dash and one to four digits, so stoi() gets at most 9999 and can't overflow.
    if (rest.size() < 2 || rest.size() > 5 || rest[0] != '-' || !all_digits(rest.substr(1)))
        return std::nullopt;
    key.n = std::stoi(std::string(rest.substr(1)));
    // The first file of a second carries no number, so "-0" and "-1" are not accepted as names.
    if (key.n < 2)
        return std::nullopt;
    return key;
}

// Brings two spellings of a time to "YYYY-mm-dd HH:MM:SS": the one with a "T" in the middle, and
// the stamp from a file name. Text of another shape comes back unchanged, so a strange value is
// shown as it was stored.
std::string history_time_text(std::string_view text) {
    if (text.size() == 19 && text[10] == 'T')
        return std::string(text.substr(0, 10)) + ' ' + std::string(text.substr(11));
    if (text.size() == kStampLength && text[8] == '-') {
        std::string out;
        out.append(text.substr(0, 4)).append("-").append(text.substr(4, 2)).append("-");
        out.append(text.substr(6, 2)).append(" ").append(text.substr(9, 2)).append(":");
        out.append(text.substr(11, 2)).append(":").append(text.substr(13, 2));
        return out;
    }
    return std::string(text);
}

HistoryEntry read_history_entry(const std::filesystem::path& path) {
    HistoryEntry entry;
    entry.path = path;
    // The name's time is set first and stands unless take_head() finds a "measured_at" string in
    // the file.
    if (const auto key = history_key(path.filename().string()))
        entry.measured_at = history_time_text(key->stamp);
    try {
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(path, ec);
        std::ifstream in(path, std::ios::binary);
        if (ec || !in)
            return damaged(std::move(entry));
        std::string head(static_cast<std::size_t>(std::min<std::uintmax_t>(size, kHeadBytes)),
                         '\0');
        if (!in.read(head.data(), static_cast<std::streamsize>(head.size())))
            return damaged(std::move(entry));
        const std::size_t spectrum = head.find(kSpectrumKey);
        if (spectrum != std::string::npos) {
            // Our writer's layout: the head alone, closed, is an object.
            const json::Json doc = json::parse_lenient(head.substr(0, spectrum) + "}");
            // The arrays were not parsed on this path, so the tail is looked at instead. That
            // finds a cut file; arrays of unequal length come to light in
            // read_stored_measurement().
            if (!take_head(doc, entry) || !ends_whole(in, size))
                return damaged(std::move(entry));
            return entry;
        }
        // Another layout (a file rewritten by some other tool): read it all.
        std::string failure;
        // The text is parsed before the failure is looked at. A failed read ends as damaged either
        // way: by the check below or by the catch, if the parser throws.
        const json::Json doc = json::parse_lenient(read_file(path, failure));
        if (!failure.empty() || !take_head(doc, entry) || !has_spectrum(doc))
            return damaged(std::move(entry));
        return entry;
    } catch (const std::exception&) {
        return damaged(std::move(entry));
    }
}

std::vector<HistoryEntry> scan_history(const std::filesystem::path& folder) {
    std::vector<std::pair<HistoryKey, std::filesystem::path>> found;
    std::error_code ec;
    // The error_code forms don't throw: a missing folder gives an empty list, and an error on the
    // way ends the loop with the files found so far.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const auto key = history_key(name);
        // An error code of its own: the loop stops on ec, and one file whose type can't be read
        // must not end the scan.
        std::error_code type_ec;
        if (key && it->is_regular_file(type_ec))
            found.emplace_back(*key, it->path());
    }
    // Largest key first. The order rests on the names alone, so damaged files keep their place
    // among the others.
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<HistoryEntry> entries;
    entries.reserve(found.size());
    for (const auto& [key, path] : found)
        entries.push_back(read_history_entry(path));
    return entries;
}

StoredMeasurement read_stored_measurement(const std::filesystem::path& path) {
    std::string failure;
    const std::string text = read_file(path, failure);
    if (!failure.empty())
        throw std::runtime_error("файл повреждён: " + failure);
    json::Json doc;
    try {
        doc = json::parse_lenient(text);
    } catch (const std::exception& e) {
        // Parser errors are wrapped so that the message starts like the others thrown here.
        throw std::runtime_error(std::string("файл повреждён: ") + e.what());
    }
    // The rest relies on this check: both keys exist, so doc[...] below does not insert a null,
    // and the arrays are equally long, so one index serves both.
    if (!doc.is_object() || !has_spectrum(doc))
        throw std::runtime_error("файл повреждён: нет спектра");
    StoredMeasurement out;
    const auto at = doc.find("measured_at");
    // Kept as it is stored, not passed through history_time_text() as in the list; empty when the
    // file has no such string.
    if (at != doc.end() && at->is_string())
        out.measured_at = at->get<std::string>();
    const json::Json& nm = doc["wavelength_nm"];
    const json::Json& values = doc["values"];
    out.nm.reserve(nm.size());
    out.values.reserve(values.size());
    for (std::size_t i = 0; i < nm.size(); ++i) {
        // A null among the points is refused too. The point in the message counts from zero.
        if (!nm[i].is_number() || !values[i].is_number())
            throw std::runtime_error("файл повреждён: не число в точке " + std::to_string(i));
        out.nm.push_back(nm[i].get<double>());
        out.values.push_back(values[i].get<double>());
    }
    return out;
}

}  // namespace tavrelo
