/*
 * Decides for each command whether it is carried out here, directly on the stream, or left to the
 * screen, and carries out the ones it takes. take() chooses under the lock, then _levels() or
 * _blackout() drives the stream with the lock released, and the outcome goes to notify_ as a
 * notice. Commands left to the screen are counted until handed_back() is told of them, and while
 * one is outstanding the later ones go the same way, so that none overtakes it.
 */
#include "tavrelo/artnet_out/remote_lighting.hpp"

#include <exception>
#include <map>
#include <utility>

#include <artnet/level.hpp>

namespace tavrelo::artnet_out {

namespace {

// The failure of a send, in the words the screen reports it with.
std::string failure_text() {
    // Rethrows the exception being handled to learn its type, so this may be called only from
    // inside a catch block; elsewhere the bare throw ends the program.
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "неизвестная ошибка";
    }
}

}  // namespace

// Slots count from zero: a channel at kFirstAddress gets slot 0, the next address slot 1. The
// order of the channels is kept, so slot i belongs to level i.
std::vector<StreamSlot> slots_of(const std::vector<CommandChannel>& channels) {
    std::vector<StreamSlot> slots;
    slots.reserve(channels.size());
    for (const CommandChannel& channel : channels)
        slots.push_back({channel.universe, channel.address - kFirstAddress});
    return slots;
}

// The levels a new mapping starts with, one per channel. Without a fade they are the commanded
// levels, clamped. With one, a channel that was mapped before keeps its old level and a new one
// starts at 0.0: if only the first of two channels stood at 0.4 before, the result is 0.4 and 0.0.
std::vector<double> adopted_levels(const std::vector<StreamSlot>& old_slots,
                                   const std::vector<double>& old_levels,
                                   const std::vector<CommandChannel>& channels, bool fade) {
    std::map<std::pair<std::int64_t, std::int64_t>, double> before;
    if (fade) {
        // Stops at the shorter of the two lists, so a slot without a level is passed over. When a
        // slot occurs twice, emplace keeps the first level.
        for (std::size_t i = 0; i < old_slots.size() && i < old_levels.size(); ++i) {
            if (old_slots[i].sendable())
                before.emplace(std::pair(old_slots[i].universe, old_slots[i].slot), old_levels[i]);
        }
    }
    std::vector<double> levels;
    levels.reserve(channels.size());
    for (const CommandChannel& channel : channels) {
        if (!fade) {
            levels.push_back(artnet::clamp_level(channel.level));
            continue;
        }
        const auto previous = before.find({channel.universe, channel.address - kFirstAddress});
        levels.push_back(previous == before.end() ? 0.0 : previous->second);
    }
    return levels;
}

RemoteLighting::RemoteLighting(Stream& stream, Notify notify)
    : stream_(stream), notify_(std::move(notify)) {}

void RemoteLighting::set_remote(bool remote) {
    const std::lock_guard lock(mutex_);
    remote_ = remote;
}

void RemoteLighting::set_stream_hz(double hz) {
    const std::lock_guard lock(mutex_);
    stream_hz_ = hz;
}

void RemoteLighting::handed_back(std::size_t count) {
    const std::lock_guard lock(mutex_);
    // The count is unsigned: handing back 3 with 1 outstanding must give 0, not wrap round to a
    // huge number that would keep every later command with the screen.
    left_to_screen_ -= std::min(count, left_to_screen_);
}

void RemoteLighting::set_blocked(bool blocked) {
    const std::lock_guard lock(mutex_);
    blocked_ = blocked;
}

// True when the command was carried out here, even if its send failed; false leaves it to the
// caller to pass to the screen. A type not named below is left too, and counted like the rest.
bool RemoteLighting::take(const json::Json& command) {
    const std::string type = command_type(command);
    std::optional<LightingCommand> levels;
    bool mine = false;
    {
        const std::lock_guard lock(mutex_);
        // After one command is left to the screen, say a refused fade, a valid set_levels right
        // behind it is left as well, until handed_back(1) brings the count to 0.
        if (remote_ && !blocked_ && left_to_screen_ == 0 && !stream_.host().empty()) {
            if (type == "blackout") {
                mine = true;
            } else if (type == "set_levels" || type == "fade") {
                // One the screen refuses is refused there, in its words.
                levels = check_lighting_command(command).command;
                mine = levels.has_value();
            }
        }
        if (!mine) {
            ++left_to_screen_;
            return false;
        }
    }
    // Runs after the lock is released, because _levels locks mutex_ itself and the notice handler
    // may call back into this object.
    RemoteNotice notice = levels ? _levels(type, std::move(*levels)) : _blackout();
    if (notify_)
        notify_(std::move(notice));
    return true;
}

RemoteNotice RemoteLighting::_levels(const std::string& type, LightingCommand command) {
    RemoteNotice notice;
    notice.type = type;
    const bool fade = type == "fade";
    const std::vector<CommandChannel>& channels = command.channels;
    if (!channels.empty()) {
        std::vector<StreamSlot> slots = slots_of(channels);
        // The mapping is replaced only when the slots or their order differ; a repeat of the same
        // channels just gets new levels.
        if (slots != stream_.mapped_slots()) {
            // The old slots and levels are read as arguments, before set_mapping replaces them.
            stream_.set_mapping(std::move(slots), adopted_levels(stream_.mapped_slots(),
                                                                 stream_.levels(), channels, fade));
            notice.new_mapping = true;
        }
        std::vector<double> target;
        target.reserve(channels.size());
        for (const CommandChannel& channel : channels)
            target.push_back(channel.level);
        if (fade) {
            double hz = 0;
            {
                const std::lock_guard lock(mutex_);
                hz = stream_hz_;
            }
            stream_.fade(stream_.levels(), std::move(target), command.duration_s, hz);
            if (!stream_.running())
                notice.kind = RemoteNotice::Kind::Waiting;
        } else {
            stream_.set_levels(std::move(target));
            // A failed send doesn't escape to the caller of take(): it becomes a Failed notice
            // with the reason.
            try {
                stream_.send_now();
            } catch (...) {
                notice.kind = RemoteNotice::Kind::Failed;
                notice.failure = failure_text();
            }
        }
    }
    // Moved last, since `channels` refers into `command` until here.
    notice.command = std::move(command);
    return notice;
}

RemoteNotice RemoteLighting::_blackout() {
    RemoteNotice notice;
    notice.type = "blackout";
    // Dark is the one thing a blackout must deliver: the finder's frame
    // goes dark too, and each failed send is reported.
    const bool finder_was_lit = stream_.go_dark();
    for (const bool finder : {false, true}) {
        if (finder && !finder_was_lit)
            continue;
        // The try sits inside the loop so that a failure of the first send doesn't keep the
        // finder's frame from going out.
        try {
            finder ? stream_.send_finder() : stream_.send_now();
        } catch (...) {
            notice.kind = RemoteNotice::Kind::Failed;
            notice.failure = failure_text();
        }
    }
    return notice;
}

}  // namespace tavrelo::artnet_out
