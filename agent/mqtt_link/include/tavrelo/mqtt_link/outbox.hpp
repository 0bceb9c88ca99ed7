#pragma once
// Events the service must not miss (spectra, and the typed events that say
// why something did not happen) wait here until the broker has acknowledged
// them: an event made while the link is down, or whose publication was
// refused, is sent after the next connection instead of being lost, and the
// site's record at the lab has no hole the operator cannot see.
//
// One file per event in the outbox directory, "evt-{sequence}.json" holding
// the payload, written atomically by the disk writer; so the outbox survives
// a restart. An event whose write failed (a full disk, a read-only folder)
// stays in memory, goes out as usual, and its file is written again by
// rewrite_unstored() until it is stored: it is lost only if the agent ends
// before the disk takes it. The topic is the site's event topic when the
// event is sent: an event made before the first connection of a run has no
// other. Delivery is at least once: an event whose acknowledgement came just
// before the agent ended may be sent again after the next start.
//
// Events are of three kinds. Diagnostics (another controller on our
// universes) have a small bound of their own, so that a flood of them never
// pushes out a measurement; when the whole outbox is full, diagnostics go
// first, then the oldest of the rest.
//
// Not thread-safe: the link uses it on the UI thread only.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tavrelo::mqtt {

enum class EventKind { Measurement, Outcome, Diagnostic };
// By the event's "type": a spectrum is a measurement, another controller a
// diagnostic, anything else (what became of a command) an outcome.
EventKind event_kind(const std::string& payload);

struct OutboxEntry {
    std::uint64_t sequence = 0;
    std::string payload;
    EventKind kind = EventKind::Outcome;
    bool stored = false;  // its file is on the disk
};

struct OutboxLimits {
    std::size_t max_entries = 1000;
    std::size_t max_bytes = 64u << 20;
    std::size_t max_diagnostics = 50;
};

// What the outbox found of an earlier run when it opened.
struct OutboxFindings {
    std::size_t temporaries_removed = 0;  // "evt-*.json.tmp-*" a crash left
    std::vector<std::string> damaged;     // entries moved to "damaged/"
};

// What add() had to drop to stay within its bounds.
struct OutboxDropped {
    std::size_t events = 0;       // measurements and outcomes
    std::size_t diagnostics = 0;  // the oldest diagnostics
};

class Outbox {
  public:
    // The result of a file write, "" or its failure; the owner calls
    // written() with it on its own thread.
    using Done = std::function<void(const std::string& error)>;
    // Hands a file write or removal to the disk writer: `write` returns ""
    // or its failure, `done` (may be empty) takes that result.
    using Post =
        std::function<void(std::string what, std::function<std::string()> write, Done done)>;
    // A write's result for the entry `sequence`, to be handed to written()
    // on the owner's thread.
    using Result = std::function<void(std::uint64_t sequence, const std::string& error)>;

    // Reads what an earlier run left in `dir` (created when missing):
    // temporary files of interrupted writes are removed, an entry that is
    // not JSON is moved to `dir`/damaged/ and never sent; unreadable files
    // are left alone. `result` receives each write's outcome.
    Outbox(std::filesystem::path dir, OutboxLimits limits, Post post, Result result = {});

    const OutboxFindings& findings() const { return findings_; }

    // Appends an event and keeps the bounds.
    OutboxDropped add(std::string payload);

    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    const OutboxEntry* front() const { return entries_.empty() ? nullptr : &entries_.front(); }
    // The front entry was acknowledged by the broker: it leaves, file and all.
    void pop_front();

    // The outcome of the write of entry `sequence`; false for a failure.
    void written(std::uint64_t sequence, const std::string& error);
    // Entries held in memory only, their write having failed.
    std::size_t unstored() const;
    // Hands every unstored entry's write to the disk writer again.
    void rewrite_unstored();

    // "evt-{sequence, 20 digits}.json": the names sort in sending order.
    static std::string file_name(std::uint64_t sequence);

  private:
    void _write(const OutboxEntry& entry);
    void _drop(std::deque<OutboxEntry>::iterator entry);
    std::size_t _count(EventKind kind) const;
    void _open();

    std::filesystem::path dir_;
    OutboxLimits limits_;
    Post post_;
    Result result_;
    OutboxFindings findings_;
    std::deque<OutboxEntry> entries_;
    std::size_t bytes_ = 0;
    std::uint64_t next_sequence_ = 1;
};

}  // namespace tavrelo::mqtt
