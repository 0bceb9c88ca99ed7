/*
 * Holds what the lights should show in layers (mapped levels, an optional fade, a finder frame and
 * a series overlay) and sends the merged result over Art-Net or sACN. The thread from start(), or
 * a caller of tick(), enters tick_locked(), which advances the fade and lets send_frame_locked()
 * merge the layers and pick the wire. One mutex guards this state, and methods ending in _locked
 * expect the caller to hold it. Level changes only alter state; they reach the wire with the next
 * tick or send_now().
 */
#include "tavrelo/artnet_out/stream.hpp"

#include <algorithm>
#include <exception>
#include <span>

#include <artnet/error.hpp>
#include <artnet/level.hpp>
#include <artnet/universe_packets.hpp>

namespace tavrelo {

namespace {

// Pads with 0 or cuts to the given size, which keeps levels_ index for index with slots_.
std::vector<double> clamped_to(std::vector<double> levels, std::size_t size) {
    levels.resize(size, 0.0);
    for (double& level : levels)
        level = artnet::clamp_level(level);
    return levels;
}

}  // namespace

Stream::Stream(std::unique_ptr<ArtNetSender> sender, Clock clock)
    : sender_(std::move(sender)), clock_(std::move(clock)) {}

Stream::~Stream() {
    {
        // Set under the mutex, so the thread cannot check the flag, miss the change and then sleep
        // through the notification. The lock is released before join() because the thread needs it
        // to wake up and leave.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    // Receivers of an sACN stream let go at once instead of holding the
    // last levels for their 2.5 s time-out.
    const std::lock_guard lock(mutex_);
    terminate_quietly_locked();
}

void Stream::start(std::chrono::nanoseconds period, FailureHandler on_failure) {
    const std::lock_guard lock(mutex_);
    // A second start changes nothing; the first period and handler stay.
    if (thread_.joinable())
        return;
    on_failure_ = std::move(on_failure);
    thread_ = std::thread([this, period] { run(period); });
}

bool Stream::started() const {
    const std::lock_guard lock(mutex_);
    return thread_.joinable();
}

void Stream::set_clock(Clock clock) {
    const std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
}

void Stream::run(std::chrono::nanoseconds period) {
    using Steady = std::chrono::steady_clock;
    auto next = Steady::now() + period;
    std::unique_lock lock(mutex_);
    // Gives up the mutex while waiting and holds it again during the tick. The result is false
    // when the deadline passes, which means a tick is due, and true once stopping_ is set.
    while (!wake_.wait_until(lock, next, [this] { return stopping_; })) {
        std::string failure;
        try {
            tick_locked();
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "unknown failure";
        }
        if (!failure.empty()) {
            // Stopped before anyone hears of it: one failure, one report,
            // not forty a second.
            running_ = false;
            // Clearing running_ is not enough here, since an overlay keeps the ticks sending with
            // the switch off. set_overlay() lifts this block again.
            if (overlay_)
                overlay_failed_ = true;
            // Copied under the lock and called without it, so the handler may call back into the
            // stream without a deadlock. It must not throw: an exception leaving this thread would
            // end the process.
            const FailureHandler report = on_failure_;
            lock.unlock();
            if (report)
                report(failure);
            lock.lock();
        }
        // Absolute deadlines keep the cadence; after a stall (a suspended
        // machine, a debugger) the stream resumes without a burst.
        next += period;
        const auto now = Steady::now();
        // With a 25 ms period, a tick that took 10 ms leaves the next deadline 25 ms after the
        // last one. After a 1 s stall that deadline is already past, so counting restarts from now
        // and the 40 missed ticks are not made up.
        if (next < now)
            next = now + period;
    }
}

void Stream::set_running(bool running) {
    const std::lock_guard lock(mutex_);
    // Only the change from on to off releases the receivers; switching off twice sends nothing
    // more.
    const bool stopping = running_ && !running;
    running_ = running;
    // A series' overlay keeps its universe going with the switch off.
    if (stopping && !overlay_)
        terminate_quietly_locked();
}

void Stream::set_sacn(std::unique_ptr<SacnSender> sacn) {
    const std::lock_guard lock(mutex_);
    // The old sender must terminate before it is replaced, as it alone knows its active universes.
    // If this throws, it stays in place.
    if (sacn_ && protocol_ == Protocol::Sacn)
        terminate_locked();
    sacn_ = std::move(sacn);
    if (sacn_)
        sacn_->host = sender_->host;
    else
        protocol_ = Protocol::ArtNet;
}

void Stream::set_protocol(Protocol protocol) {
    const std::lock_guard lock(mutex_);
    if (protocol == protocol_)
        return;
    if (protocol == Protocol::Sacn && !sacn_)
        throw artnet::Error(artnet::ErrorKind::InvalidInput, "no sACN output");
    // The old wire's receivers let go before the new one speaks; a failed
    // termination does not keep the protocol from changing.
    const Protocol before = protocol_;
    protocol_ = protocol;
    // A failure here still reaches the caller, but by then the new protocol is in force.
    if (before == Protocol::Sacn)
        sacn_->terminate();
}

Protocol Stream::protocol() const {
    const std::lock_guard lock(mutex_);
    return protocol_;
}

void Stream::set_sacn_identity(std::string source_name, int priority) {
    const std::lock_guard lock(mutex_);
    if (!sacn_)
        return;
    sacn_->set_source_name(std::move(source_name));
    sacn_->set_priority(priority);
}

std::vector<std::uint16_t> Stream::sacn_active() const {
    const std::lock_guard lock(mutex_);
    return sacn_ ? sacn_->active() : std::vector<std::uint16_t>{};
}

std::string Stream::sacn_discovery_failure() const {
    const std::lock_guard lock(mutex_);
    return sacn_ ? sacn_->discovery_failure() : std::string();
}

// Does nothing on Art-Net, where this class sends no closing packet.
void Stream::terminate_locked() {
    if (protocol_ == Protocol::Sacn && sacn_)
        sacn_->terminate();
}

// A stop that cannot tell its receivers leaves them to their time-out
// (2.5 s); the stop itself stands.
void Stream::terminate_quietly_locked() {
    try {
        terminate_locked();
    } catch (const std::exception&) {
    }
}

void Stream::send_raw_locked(std::int64_t universe, std::span<const std::int64_t> data) {
    if (protocol_ == Protocol::ArtNet) {
        sender_->send_raw(universe, data);
        return;
    }
    // A universe outside the sACN range is dropped silently. Passing it on would throw and, from a
    // tick, stop the whole stream.
    if (SacnSender::universe_ok(universe))
        sacn_->send_raw(universe, data);
}

void Stream::send_channels_locked(std::span<const artnet::ChannelLevel> channels) {
    if (protocol_ == Protocol::ArtNet)
        sender_->send_channels(channels);
    else
        sacn_->send_channels(channels);
}

bool Stream::running() const {
    const std::lock_guard lock(mutex_);
    return running_;
}

void Stream::set_destination(std::string host, std::int64_t port) {
    const std::lock_guard lock(mutex_);
    sender_->host = std::move(host);
    sender_->port = port;
    // sACN has a port of its own (5568); the node is the same.
    if (sacn_)
        sacn_->host = sender_->host;
}

std::string Stream::host() const {
    const std::lock_guard lock(mutex_);
    return sender_->host;
}

std::int64_t Stream::port() const {
    const std::lock_guard lock(mutex_);
    return sender_->port;
}

// Replaces slots and levels together and drops a running fade, whose values belong to the old slot
// order.
void Stream::set_mapping(std::vector<StreamSlot> slots, std::vector<double> levels) {
    const std::lock_guard lock(mutex_);
    fader_.reset();
    // The size has to be read before slots is moved from on the next line.
    levels_ = clamped_to(std::move(levels), slots.size());
    slots_ = std::move(slots);
    ++version_;
}

void Stream::set_slots(std::vector<StreamSlot> slots) {
    const std::lock_guard lock(mutex_);
    // Accepts the same number of slots only, so levels_ and a running fade still fit by index.
    // Another count is ignored without an error, and version_ stays because no level changed.
    if (slots.size() == slots_.size())
        slots_ = std::move(slots);
}

void Stream::set_levels(std::vector<double> levels) {
    const std::lock_guard lock(mutex_);
    // Without this the next fade tick would overwrite the new levels.
    fader_.reset();
    levels_ = clamped_to(std::move(levels), slots_.size());
    ++version_;
}

// Returns true when the level was set with no fade running. False means either an index out of
// range or a running fade, which is retargeted and goes on supplying the values.
bool Stream::set_level(std::size_t index, double level, double retarget_s) {
    const std::lock_guard lock(mutex_);
    if (index >= levels_.size())
        return false;
    levels_[index] = artnet::clamp_level(level);
    ++version_;
    if (fader_) {
        fader_->retarget(levels_, retarget_s);
        return false;
    }
    return true;
}

// Replaces a running fade. levels_ keeps its old values until a tick is due. With the stream off
// no tick reads the fade, yet its clock runs on, so it may already be over when sending resumes.
void Stream::fade(std::vector<double> start, std::vector<double> target, double seconds,
                  double hz) {
    const std::lock_guard lock(mutex_);
    fader_.emplace(clamped_to(std::move(start), slots_.size()),
                   clamped_to(std::move(target), slots_.size()), seconds, hz, clock_);
}

std::vector<double> Stream::levels() const {
    const std::lock_guard lock(mutex_);
    return levels_;
}

std::vector<StreamSlot> Stream::mapped_slots() const {
    const std::lock_guard lock(mutex_);
    return slots_;
}

bool Stream::fading() const {
    const std::lock_guard lock(mutex_);
    return fader_.has_value();
}

std::uint64_t Stream::version() const {
    const std::lock_guard lock(mutex_);
    return version_;
}

void Stream::set_finder(std::int64_t universe, const FinderFrame& frame) {
    const std::lock_guard lock(mutex_);
    finder_universe_ = universe;
    finder_ = frame;
}

bool Stream::set_finder_unless_darkened(std::int64_t universe, const FinderFrame& frame,
                                        std::uint64_t dark_seen) {
    const std::lock_guard lock(mutex_);
    // The caller reads dark_count() before preparing its frame. If go_dark() ran in between, say
    // from 3 to 4, the frame is refused, so a late finder cannot light up a rig that was just
    // darkened. Comparing and storing under one lock closes the gap between them.
    if (dark_seen != dark_count_)
        return false;
    finder_universe_ = universe;
    finder_ = frame;
    return true;
}

void Stream::set_overlay(std::int64_t universe, Overlay slots) {
    const std::lock_guard lock(mutex_);
    overlay_.emplace(universe, std::move(slots));
    overlay_failed_ = false;
}

void Stream::clear_overlay() {
    const std::lock_guard lock(mutex_);
    overlay_.reset();
    // With the switch off the overlay was what kept the universe going, so its receivers are
    // released now. With it on, the stream carries on with the mapped levels.
    if (!running_)
        terminate_quietly_locked();
}

bool Stream::has_overlay() const {
    const std::lock_guard lock(mutex_);
    return overlay_.has_value();
}

// Searches the layers in the order in which they cover each other on the wire: overlay, then
// mapped levels, then the finder. A slot found in none of them reads as 0.
int Stream::value_at(std::int64_t universe, int slot) const {
    const std::lock_guard lock(mutex_);
    if (overlay_ && overlay_->first == universe) {
        for (const auto& [s, v] : overlay_->second) {
            if (s == slot)
                return v;
        }
    }
    for (std::size_t i = 0; i < slots_.size() && i < levels_.size(); ++i) {
        if (slots_[i].universe == universe && slots_[i].slot == slot)
            return artnet::level_to_dmx8(levels_[i]);
    }
    if (finder_lit_locked() && finder_universe_ == universe && slot >= 0 &&
        static_cast<std::size_t>(slot) < kFinderSlots)
        return static_cast<int>(finder_[static_cast<std::size_t>(slot)]);
    return 0;
}

std::uint64_t Stream::dark_count() const {
    const std::lock_guard lock(mutex_);
    return dark_count_;
}

// Changes state without sending, so the zeros go out with the next tick or send_now(). The overlay
// stays in place with its slots at 0, so its universe is still sent, now dark.
bool Stream::go_dark() {
    const std::lock_guard lock(mutex_);
    ++dark_count_;
    // A series' slots go dark too; the series learns of it by dark_count().
    if (overlay_) {
        for (auto& slot : overlay_->second)
            slot.second = 0;
    }
    fader_.reset();
    std::fill(levels_.begin(), levels_.end(), 0.0);
    ++version_;
    // Read before the frame is cleared. Once dark, the finder no longer takes part in the merged
    // frame, so the caller needs this answer to know whether send_finder() must still send its
    // zeros.
    const bool finder_was_lit = finder_lit_locked();
    finder_.fill(0);
    return finder_was_lit;
}

// There is no separate on/off flag: a frame of zeros means that the finder is off.
bool Stream::finder_lit_locked() const {
    return std::any_of(finder_.begin(), finder_.end(), [](std::int64_t v) { return v != 0; });
}

void Stream::send_now() {
    const std::lock_guard lock(mutex_);
    send_frame_locked();
}

// Sends the finder's frame even when it is all zeros, and without the mapped levels over it.
void Stream::send_finder() {
    const std::lock_guard lock(mutex_);
    send_raw_locked(finder_universe_, std::span<const std::int64_t>(finder_));
}

artnet::Bytes Stream::send_test(std::int64_t universe) {
    const std::lock_guard lock(mutex_);
    if (protocol_ == Protocol::Sacn)
        return sacn_->send_test(universe);
    return sender_->send_test(universe);
}

void Stream::tick() {
    const std::lock_guard lock(mutex_);
    tick_locked();
}

std::uint64_t Stream::sent() const {
    const std::lock_guard lock(mutex_);
    return sender_->sent() + (sacn_ ? sacn_->sent() : 0);
}

std::uint16_t Stream::local_port() const {
    const std::lock_guard lock(mutex_);
    return sender_->local_port();
}

std::uint16_t Stream::sacn_local_port() const {
    const std::lock_guard lock(mutex_);
    return sacn_ ? sacn_->local_port() : 0;
}

void Stream::tick_locked() {
    const bool series = overlay_ && !overlay_failed_;
    // Runs before the checks below, so universes that are still active are announced even when
    // this tick sends no levels.
    if (protocol_ == Protocol::Sacn)
        sacn_->discovery_tick(std::chrono::steady_clock::now());
    // An empty host is passed over quietly here, while send_now() gets an error from
    // send_frame_locked() if there is something to send.
    if ((!running_ && !series) || sender_->host.empty())
        return;
    if (fader_) {
        // During a fade the fader sets the pace: asked every 25 ms, a 10 Hz fade sends on about
        // every fourth tick.
        if (!fader_->tick_due())
            return;
        const std::vector<double> now = fader_->current();
        std::copy_n(now.begin(), std::min(now.size(), levels_.size()), levels_.begin());
        ++version_;
        const bool done = fader_->done();
        // The last frame still goes out below; later ticks send the levels it left in levels_.
        if (done)
            fader_.reset();
        send_frame_locked();
        return;
    }
    send_frame_locked();
}

// One packet per universe of the sendable entries; on the finder's
// universe, while the finder holds light, the finder's frame with the
// mapped levels over it, or the stream would wipe out what the finder shows
// 40 times a second.
void Stream::send_frame_locked() {
    // True when the finder is lit. The series' overlay is the member overlay_, a different thing.
    const bool overlay = finder_lit_locked();
    std::optional<FinderFrame> frame;
    std::vector<artnet::ChannelLevel> channels;
    channels.reserve(slots_.size());
    // A series' universe goes out as a frame of its own: its slots over the
    // mapping's levels there, up to its highest slot.
    std::optional<std::vector<std::int64_t>> series;
    if (overlay_) {
        std::size_t length = 2;
        // Art-Net wants an even number of slots, at least 2. The length is the highest slot plus
        // one, rounded up to even: slot 4 gives 6 & ~1 = 6, slot 5 gives 7 & ~1 = 6.
        for (const auto& [slot, value] : overlay_->second)
            length = std::max(length, static_cast<std::size_t>(slot + 2) & ~std::size_t{1});
        // When both share a universe the finder's frame becomes the base, so its light stays
        // visible wherever no level or series slot covers it.
        if (overlay && overlay_->first == finder_universe_)
            series.emplace(finder_.begin(), finder_.end());
        else
            series.emplace(std::min(length, kFinderSlots), 0);
    }
    for (std::size_t i = 0; i < slots_.size() && i < levels_.size(); ++i) {
        const StreamSlot& slot = slots_[i];
        if (!slot.sendable())
            continue;
        if (series && slot.universe == overlay_->first) {
            const auto at = static_cast<std::size_t>(slot.slot);
            // A mapped slot beyond the series' highest one lengthens the frame with zeros, again
            // to an even size: slot 6 in a frame of 6 makes it 8.
            if (at >= series->size())
                series->resize(std::min(kFinderSlots, (at + 2) & ~std::size_t{1}), 0);
            (*series)[at] = artnet::level_to_dmx8(levels_[i]);
            continue;
        }
        if (overlay && slot.universe == finder_universe_ &&
            static_cast<std::size_t>(slot.slot) < kFinderSlots) {
            // Copied when the first mapped slot on the finder's universe turns up. With none
            // there, frame stays empty and the stream leaves that universe to send_finder().
            if (!frame)
                frame = finder_;
            (*frame)[static_cast<std::size_t>(slot.slot)] = artnet::level_to_dmx8(levels_[i]);
            continue;
        }
        channels.push_back({slot.universe, slot.slot, levels_[i], artnet::ChannelMode::Bit8});
    }
    if (series) {
        // Written after the mapped levels so that the series wins on shared slots. Slots outside
        // the frame are left out.
        for (const auto& [slot, value] : overlay_->second) {
            if (slot >= 0 && static_cast<std::size_t>(slot) < series->size())
                (*series)[static_cast<std::size_t>(slot)] = value;
        }
    }
    // Checked once there is something to send, so an empty mapping without a host is no error.
    if ((frame || series || !channels.empty()) && sender_->host.empty())
        throw artnet::Error(artnet::ErrorKind::Network, "no node address yet");
    if (series)
        send_raw_locked(overlay_->first, std::span<const std::int64_t>(*series));
    // The series' frame already holds the finder's light and the mapped levels of a shared
    // universe; a second packet would replace it at the receiver.
    if (frame && !(series && overlay_->first == finder_universe_))
        send_raw_locked(finder_universe_, std::span<const std::int64_t>(*frame));
    if (!channels.empty())
        send_channels_locked(channels);
}

}  // namespace tavrelo
