/*
 * Queues events in memory, oldest first, and mirrors them as one file per event. The constructor
 * reads back files left by an earlier run; after that, writes and removals are handed to the post
 * callback as jobs, keyed by path. An entry counts as stored only once written() is told its write
 * succeeded, and rewrite_unstored() posts the rest again. The byte total must change with the
 * queue, so entries leave only through _drop().
 */
#include "tavrelo/mqtt_link/outbox.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "tavrelo/atomic_file.hpp"
#include "tavrelo/json_read.hpp"

namespace tavrelo::mqtt {
namespace {

constexpr char kPrefix[] = "evt-";
constexpr char kSuffix[] = ".json";
constexpr char kTemporary[] = ".json.tmp-";
constexpr char kDamaged[] = "damaged";
constexpr int kSequenceDigits = 20;

std::optional<std::uint64_t> sequence_of(const std::string& name) {
    const std::string prefix = kPrefix;
    const std::string suffix = kSuffix;
    // The length test, 4 + 20 + 5 = 29 characters, comes first: the offsets and digit indexes
    // below are in range only because of it.
    if (name.size() != prefix.size() + kSequenceDigits + suffix.size() ||
        name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = prefix.size(); i < prefix.size() + kSequenceDigits; ++i) {
        const char c = name[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        // Leading zeros add nothing: for digits ending in 042 the value goes 0, 4, 42.
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// What an interrupted atomic write of an entry leaves: "evt-{20 digits}.json.tmp-{tag}".
bool is_temporary(const std::string& name) {
    const std::size_t at = name.find(kTemporary);
    // Puts the plain suffix back on what precedes the temporary part and reuses the strict name
    // check, so "evt-" plus 20 digits plus ".json.tmp-ab" passes, while a stranger's
    // "notes.json.tmp-ab" is not deleted.
    return at != std::string::npos &&
           sequence_of(name.substr(0, at) + kSuffix).has_value();
}

// Added on entry and subtracted in _drop(); both sides must use this same measure or bytes_ drifts
// away from the queue.
std::size_t weight(const OutboxEntry& entry) {
    return entry.payload.size();
}

}  // namespace

// Sorts a payload by its "type" string. Anything unparseable, not an object, or of another type
// becomes an Outcome, so an unknown event is never among the diagnostics that add() sacrifices
// first.
EventKind event_kind(const std::string& payload) {
    try {
        const json::Json event = json::parse_lenient(payload);
        const auto type = event.is_object() ? event.find("type") : event.end();
        if (type != event.end() && type->is_string()) {
            if (*type == "spectrum")
                return EventKind::Measurement;
            if (*type == "artnet_conflict")
                return EventKind::Diagnostic;
        }
    } catch (...) {
        // Not JSON: nobody made it a measurement.
    }
    return EventKind::Outcome;
}

std::string Outbox::file_name(std::uint64_t sequence) {
    char digits[kSequenceDigits + 1];
    // Twenty digits hold the largest 64-bit value, 18446744073709551615, and the buffer has one
    // more place for the terminator. Sequence 7 gives "evt-00000000000000000007.json", the fixed
    // width sequence_of() insists on.
    std::snprintf(digits, sizeof digits, "%020llu", static_cast<unsigned long long>(sequence));
    return std::string(kPrefix) + digits + kSuffix;
}

Outbox::Outbox(std::filesystem::path dir, OutboxLimits limits, Post post, Result result)
    : dir_(std::move(dir)), limits_(limits), post_(std::move(post)), result_(std::move(result)) {
    _open();
}

// Works on the disk directly rather than through post_, so the queue is filled by the time the
// constructor returns.
void Outbox::_open() {
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    std::vector<std::pair<std::uint64_t, std::filesystem::path>> found;
    for (const auto& item : std::filesystem::directory_iterator(dir_, ec)) {
        const std::string name = item.path().filename().string();
        if (const auto sequence = sequence_of(name)) {
            found.emplace_back(*sequence, item.path());
        } else if (is_temporary(name)) {
            // Only the agent holding the home opens its outbox: nobody else
            // is writing this file.
            std::error_code removed;
            if (std::filesystem::remove(item.path(), removed))
                ++findings_.temporaries_removed;
        }
    }
    // Directory order is unspecified. Pairs compare by sequence first, which puts the oldest entry
    // at the front, where pop_front() and add() expect it.
    std::sort(found.begin(), found.end());
    for (const auto& [sequence, path] : found) {
        // Done before the file is judged, so an unreadable or damaged one still uses up its
        // number: with files 3, 5 and a damaged 9, the next event gets 10.
        next_sequence_ = std::max(next_sequence_, sequence + 1);
        OutboxEntry entry{sequence, read_file_or_empty(path), EventKind::Outcome, true};
        // An empty file is one that could not be read: left alone, unsent.
        if (entry.payload.empty())
            continue;
        try {
            (void)json::parse_lenient(entry.payload);
        } catch (...) {
            // Sent, it would reach the service as garbage, and every later
            // event would wait behind it: set aside for a person to look at.
            std::error_code moved;
            // The folder's own name matches neither name check above, so the next start passes
            // over it.
            std::filesystem::create_directories(dir_ / kDamaged, moved);
            std::filesystem::rename(path, dir_ / kDamaged / path.filename(), moved);
            findings_.damaged.push_back(path.filename().string());
            continue;
        }
        entry.kind = event_kind(entry.payload);
        bytes_ += weight(entry);
        entries_.push_back(std::move(entry));
    }
}

// Queues the event and posts its write, then trims to the limits. The result counts what was
// dropped to make room, diagnostics apart from other events.
OutboxDropped Outbox::add(std::string payload) {
    OutboxEntry entry{next_sequence_++, std::move(payload), EventKind::Outcome, false};
    entry.kind = event_kind(entry.payload);
    bytes_ += weight(entry);
    entries_.push_back(std::move(entry));
    // Posted before trimming, because the new entry may itself be the victim, and its removal has
    // to come after its write.
    _write(entries_.back());

    OutboxDropped dropped;
    auto oldest = [this](bool diagnostic) {
        return std::find_if(entries_.begin(), entries_.end(), [&](const OutboxEntry& e) {
            return (e.kind == EventKind::Diagnostic) == diagnostic;
        });
    };
    // Diagnostics have a limit of their own, applied first. A count above it means at least one
    // exists, so the search cannot come back with end().
    while (_count(EventKind::Diagnostic) > limits_.max_diagnostics) {
        _drop(oldest(true));
        ++dropped.diagnostics;
    }
    // Diagnostics go before older events: with max_entries 3 and outcome 1, diagnostic 2, outcomes
    // 3 and 4, number 2 is dropped and 1 stays. Without a diagnostic, 1 would go. The last
    // remaining entry is kept even if it alone exceeds max_bytes.
    while (entries_.size() > 1 &&
           (entries_.size() > limits_.max_entries || bytes_ > limits_.max_bytes)) {
        auto victim = oldest(true);
        if (victim != entries_.end()) {
            ++dropped.diagnostics;
        } else {
            victim = entries_.begin();
            ++dropped.events;
        }
        _drop(victim);
    }
    return dropped;
}

void Outbox::pop_front() {
    if (!entries_.empty())
        _drop(entries_.begin());
}

// An empty error means success. The entry may have been dropped while its write was under way;
// then nothing matches and the result is ignored.
void Outbox::written(std::uint64_t sequence, const std::string& error) {
    for (OutboxEntry& entry : entries_) {
        if (entry.sequence == sequence) {
            entry.stored = error.empty();
            return;
        }
    }
}

std::size_t Outbox::unstored() const {
    return static_cast<std::size_t>(std::count_if(
        entries_.begin(), entries_.end(), [](const OutboxEntry& e) { return !e.stored; }));
}

// Covers failed writes and those still waiting for a result; the latter are simply posted a second
// time with the same path and content.
void Outbox::rewrite_unstored() {
    for (const OutboxEntry& entry : entries_) {
        if (!entry.stored)
            _write(entry);
    }
}

void Outbox::_write(const OutboxEntry& entry) {
    const std::filesystem::path path = dir_ / file_name(entry.sequence);
    Done done;
    if (result_) {
        // The callback and the job below carry copies, not references, since the entry may have
        // left the queue before they run.
        done = [result = result_, sequence = entry.sequence](const std::string& error) {
            result(sequence, error);
        };
    }
    post_(path.string(), [path, text = entry.payload] { return write_file_atomically(path, text); },
          std::move(done));
}

// Path and weight are taken before erase() destroys the entry. Erasing also invalidates deque
// iterators, so callers must search again before the next drop.
void Outbox::_drop(std::deque<OutboxEntry>::iterator entry) {
    const std::filesystem::path path = dir_ / file_name(entry->sequence);
    bytes_ -= weight(*entry);
    entries_.erase(entry);
    // After its own write in the writer's order, so it never comes back.
    post_(path.string(),
          [path] {
              std::error_code ec;
              // A file that does not exist is no error here: ec stays clear and the job returns an
              // empty string, as for success.
              std::filesystem::remove(path, ec);
              return ec ? ec.message() : std::string();
          },
          {});
}

std::size_t Outbox::_count(EventKind kind) const {
    return static_cast<std::size_t>(std::count_if(
        entries_.begin(), entries_.end(), [kind](const OutboxEntry& e) { return e.kind == kind; }));
}

}  // namespace tavrelo::mqtt
