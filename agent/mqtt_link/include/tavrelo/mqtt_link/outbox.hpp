#pragma once
// Events the service must not miss (spectra, and the typed events that say
// why something did not happen) wait here until the broker has acknowledged
// them: an event made while the link is down, or whose publication was
// refused, is sent after the next connection instead of being lost, and the
// site's record at the lab has no hole the operator cannot see.
//
// One file per event in the outbox directory, "evt-{sequence}.json" holding
// the payload, written atomically by the disk writer; so the outbox survives
// a restart. The topic is the site's event topic when the event is sent: an
// event made before the first connection of a run has no other. Delivery is at least
// once: an event whose acknowledgement came just before the agent ended may
// be sent again after the next start.
//
// Not thread-safe: the link uses it on the UI thread only.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>

namespace tavrelo::mqtt {

struct OutboxEntry {
    std::uint64_t sequence = 0;
    std::string payload;
};

struct OutboxLimits {
    std::size_t max_entries = 1000;
    std::size_t max_bytes = 64u << 20;
};

class Outbox {
  public:
    // Hands a file write or removal to the disk writer: `write` returns ""
    // or its failure.
    using Post = std::function<void(std::string what, std::function<std::string()> write)>;

    // Reads what an earlier run left in `dir` (created when missing);
    // unreadable files are left alone.
    Outbox(std::filesystem::path dir, OutboxLimits limits, Post post);

    // Appends an event; returns how many of the oldest had to go to keep
    // within the limits (0 normally).
    std::size_t add(std::string payload);

    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    const OutboxEntry* front() const { return entries_.empty() ? nullptr : &entries_.front(); }
    // The front entry was acknowledged by the broker: it leaves, file and all.
    void pop_front();

    // "evt-{sequence, 20 digits}.json": the names sort in sending order.
    static std::string file_name(std::uint64_t sequence);

  private:
    void _remove_file(std::uint64_t sequence);

    std::filesystem::path dir_;
    OutboxLimits limits_;
    Post post_;
    std::deque<OutboxEntry> entries_;
    std::size_t bytes_ = 0;
    std::uint64_t next_sequence_ = 1;
};

}  // namespace tavrelo::mqtt
