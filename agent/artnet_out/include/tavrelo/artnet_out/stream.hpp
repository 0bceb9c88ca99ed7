#pragma once
// The Art-Net output that keeps the lights in their state: the frame every
// stream tick sends (the mapped levels, over the fixture finder's frame on
// its universe while the finder holds light), the fade that moves it, and a
// thread of its own that ticks whatever the UI thread is doing.
//
// The window only hands it new levels and asks for immediate sends; every
// method may be called from any thread. One lock guards the frame and the
// socket: a send to a numeric address is a few microseconds, so the
// stream's thread and an operator's send never wait on each other for
// longer than that.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tavrelo/artnet_out/artnet_sender.hpp"
#include "tavrelo/artnet_out/fader.hpp"
#include "tavrelo/artnet_out/sacn_sender.hpp"

namespace tavrelo {

// Where a mapped level goes: a universe and a zero-based data slot. An
// entry no packet can carry has no slot and is never sent.
struct StreamSlot {
    std::int64_t universe = -1;
    std::int64_t slot = -1;

    bool sendable() const { return universe >= 0 && slot >= 0; }
    friend bool operator==(const StreamSlot&, const StreamSlot&) = default;
};

// The wire the stream speaks: Art-Net, or sACN (E1.31) with the same
// frames.
enum class Protocol { ArtNet, Sacn };

class Stream {
  public:
    using Clock = Fader::Clock;
    static constexpr std::size_t kFinderSlots = 512;
    using FinderFrame = std::array<std::int64_t, kFinderSlots>;
    // Called on the stream's thread after one of its ticks failed; the
    // stream has stopped running by then, so it is called once per stop.
    using FailureHandler = std::function<void(const std::string& what)>;

    // `clock` drives fades; the thread's cadence is always the steady clock.
    explicit Stream(
        std::unique_ptr<ArtNetSender> sender,
        Clock clock = [] { return std::chrono::steady_clock::now(); });
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Ticks every `period` on a thread of its own until destruction. A tick
    // that comes late is not caught up: the next one is a period later.
    void start(std::chrono::nanoseconds period, FailureHandler on_failure);
    bool started() const;
    // The clock of the fades started from now on.
    void set_clock(Clock clock);

    // Whether ticks send at all (the operator's "stream" switch). Stopping
    // an sACN stream sends its terminations.
    void set_running(bool running);
    bool running() const;

    // The sACN output (its CID and name), used once the protocol is sACN;
    // it takes the Art-Net sender's destination host.
    void set_sacn(std::unique_ptr<SacnSender> sacn);
    // Every send from now on goes out on `protocol`; leaving sACN sends its
    // terminations. sACN without set_sacn() first raises
    // artnet::Error(InvalidInput).
    void set_protocol(Protocol protocol);
    Protocol protocol() const;
    // The sACN source's name and priority, as the screen changes them.
    void set_sacn_identity(std::string source_name, int priority);
    // The universes the sACN output sends now (for discovery), ascending.
    std::vector<std::uint16_t> sacn_active() const;
    // The last failure of sACN universe discovery, "" while none.
    std::string sacn_discovery_failure() const;

    // Where packets go; an empty host means nowhere yet: ticks send
    // nothing and an immediate send raises artnet::Error(Network).
    void set_destination(std::string host, std::int64_t port);
    std::string host() const;
    std::int64_t port() const;

    // A new mapping with its levels (cut or padded with 0 to the mapping);
    // drops any fade.
    void set_mapping(std::vector<StreamSlot> slots, std::vector<double> levels);
    // The same mapping with other slots (an address edited): levels and a
    // running fade stay.
    void set_slots(std::vector<StreamSlot> slots);
    // New levels for the mapping as it is; drops any fade.
    void set_levels(std::vector<double> levels);
    // One level, as an operator's move. A running fade is retargeted to the
    // levels with this one changed, over `retarget_s`; returns true when no
    // fade runs and the caller should send now.
    bool set_level(std::size_t index, double level, double retarget_s);
    // A fade from `start` to `target` over `seconds`; its packets are paced
    // at `hz` (see Fader). The levels move only on the ticks that send.
    void fade(std::vector<double> start, std::vector<double> target, double seconds, double hz);

    std::vector<double> levels() const;
    std::vector<StreamSlot> mapped_slots() const;
    bool fading() const;
    // Changes whenever the levels do; a view redraws only then.
    std::uint64_t version() const;

    // The finder's frame and its universe, laid under the levels of that
    // universe while any of its slots is lit.
    void set_finder(std::int64_t universe, const FinderFrame& frame);
    // The same, unless a blackout came after the screen last saw
    // dark_count() == `dark_seen`: a blackout taken on another thread (a
    // remote command) must not be undone by a finder frame the screen made
    // before it knew. False when the frame was not taken.
    bool set_finder_unless_darkened(std::int64_t universe, const FinderFrame& frame,
                                    std::uint64_t dark_seen);
    // Blackout: every level and the finder's frame to 0, any fade dropped,
    // in one step. True when the finder held light, so that its frame
    // needs a send of its own.
    bool go_dark();
    // Blackouts so far.
    std::uint64_t dark_count() const;

    // A measurement series' slots on `universe`: sent with every frame over
    // whatever the mapping and the finder hold there (slot, value 0..255),
    // until cleared. The series' levels thus go out at the stream's 40 Hz,
    // never from a second sender.
    using Overlay = std::vector<std::pair<int, int>>;
    void set_overlay(std::int64_t universe, Overlay slots);
    void clear_overlay();
    bool has_overlay() const;
    // The value the stream now sends at (universe, slot): the overlay's, the
    // mapping's (8 bit) or the finder's, 0 for none.
    int value_at(std::int64_t universe, int slot) const;

    // These send on the caller's thread; failures raise artnet::Error.
    void send_now();     // the frame as it is
    void send_finder();  // the finder's frame alone
    artnet::Bytes send_test(std::int64_t universe);
    // One stream tick: nothing unless running; during a fade, the fade's
    // next step when its period is due, and the fade ends at its target.
    void tick();

    // Packets handed to the network since construction, on both wires.
    std::uint64_t sent() const;
    // The UDP ports the stream's packets leave from (0: none): the Art-Net
    // sender's, and the sACN sender's once there is one.
    std::uint16_t local_port() const;
    std::uint16_t sacn_local_port() const;

  private:
    void send_frame_locked();
    // The frame's sends on the protocol in use. Under sACN a universe it
    // cannot carry (0) is left out of ticks and frames; the screen says so.
    void send_raw_locked(std::int64_t universe, std::span<const std::int64_t> data);
    void send_channels_locked(std::span<const artnet::ChannelLevel> channels);
    void terminate_locked();
    void terminate_quietly_locked();
    void tick_locked();
    void run(std::chrono::nanoseconds period);
    bool finder_lit_locked() const;

    mutable std::mutex mutex_;
    std::unique_ptr<ArtNetSender> sender_;
    std::unique_ptr<SacnSender> sacn_;
    Protocol protocol_ = Protocol::ArtNet;
    Clock clock_;
    std::vector<StreamSlot> slots_;
    std::vector<double> levels_;
    std::optional<Fader> fader_;
    std::uint64_t version_ = 0;
    bool running_ = true;
    std::int64_t finder_universe_ = 0;
    FinderFrame finder_{};
    std::uint64_t dark_count_ = 0;
    std::optional<std::pair<std::int64_t, Overlay>> overlay_;
    // The overlay keeps the stream ticking with the stream switched off;
    // after a failure only the next set_overlay tries again.
    bool overlay_failed_ = false;
    FailureHandler on_failure_;

    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tavrelo
