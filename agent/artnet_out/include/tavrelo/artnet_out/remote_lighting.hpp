#pragma once
// The service's lighting commands carried out the moment they arrive, on
// the MQTT link's network thread, straight into the stream: a window busy
// painting (512 rows of a new mapping take a few hundred milliseconds on a
// loaded two-core PC) no longer holds the lights behind the commands the
// agent has acknowledged. The screen learns afterwards what was done and
// shows it at its own pace.
//
// Only what needs nothing of the screen is taken here: sound "set_levels",
// "fade" and "blackout" in remote control with a node address known. Every
// other command (a "measure", one to refuse, anything in the local test) is
// left to the screen, and from then on so is every command after it until
// the screen has handed all of them back: commands are carried out in the
// order they came, whoever carries them out.
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tavrelo/artnet_out/lighting_command.hpp"
#include "tavrelo/artnet_out/stream.hpp"
#include "tavrelo/json_text.hpp"

namespace tavrelo::artnet_out {

// What a command taken here did, for the screen's journal and the service.
struct RemoteNotice {
    // Failed: its send failed (`failure` says why); Waiting: a fade that
    // moves only with the stream, and the stream is off.
    enum class Kind { Done, Failed, Waiting };
    std::string type;  // "set_levels", "fade" or "blackout"
    Kind kind = Kind::Done;
    std::string failure;
    LightingCommand command;  // none for a blackout
    // The command brought a mapping of its own: these channels, already in
    // the stream.
    bool new_mapping = false;
};

// A new mapping's starting levels: for a fade, each light where it already
// is (its level for the same universe and address in the old mapping, dark
// for a new one); otherwise the command's levels.
std::vector<double> adopted_levels(const std::vector<StreamSlot>& old_slots,
                                   const std::vector<double>& old_levels,
                                   const std::vector<CommandChannel>& channels, bool fade);
// Where each command channel goes in the stream (its address is one-based).
std::vector<StreamSlot> slots_of(const std::vector<CommandChannel>& channels);

class RemoteLighting {
  public:
    // Called on the thread that took the command, after the stream has it.
    using Notify = std::function<void(RemoteNotice)>;

    RemoteLighting(Stream& stream, Notify notify);
    RemoteLighting(const RemoteLighting&) = delete;
    RemoteLighting& operator=(const RemoteLighting&) = delete;

    // The screen's state, from the UI thread: remote control on, and the
    // fades' packet rate.
    void set_remote(bool remote);
    // While a measurement series drives the lights, nothing is taken here:
    // the screen refuses the commands and says why.
    void set_blocked(bool blocked);
    void set_stream_hz(double hz);

    // On the link's thread: true when the command was carried out here
    // (and notified); false when the screen must carry it out, which it
    // then reports through `handed_back`.
    bool take(const json::Json& command);
    // From the UI thread: the screen has carried out (or dropped as
    // superseded) this many of the commands left to it.
    void handed_back(std::size_t count);

  private:
    RemoteNotice _levels(const std::string& type, LightingCommand command);
    RemoteNotice _blackout();

    Stream& stream_;
    Notify notify_;
    mutable std::mutex mutex_;
    bool remote_ = false;
    bool blocked_ = false;
    double stream_hz_ = 40.0;
    std::size_t left_to_screen_ = 0;
};

}  // namespace tavrelo::artnet_out
