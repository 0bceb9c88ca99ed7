#pragma once
// What the agent hears on the Art-Net port: the nodes that answer its polls,
// the polls of other controllers (answered with an ArtPollReply that says
// what the agent is), and ArtDmx that another controller sends to the
// universes the agent drives. One socket on UDP 6454, bound with address
// reuse so that another Art-Net program on the machine can bind it too,
// read on a thread of its own. Qt-free; the Art-Net screen drives it.
//
// Nothing is sent that nobody asked for: polls only while polling is on,
// to the targets given, and replies only to the controller that polled,
// within the bounds of PollAnswers. Replies to polls are taken only while
// the agent polls and for kRepliesAfterPolls after; what is kept of nodes
// and of other controllers is bounded (listener_bounds.hpp).
#include <artnet/discovery.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "tavrelo/artnet_out/listener_bounds.hpp"

namespace tavrelo {

class NodeListener {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    struct Handlers {
        // The node list changed (a node answered for the first time, again
        // after a change of what it says, or was forgotten), at most once
        // per kNodesChangedEvery; on the listener's thread.
        std::function<void()> nodes_changed;
        // Another controller's ArtDmx on a watched universe: the universe's
        // sources so far, at most once per ForeignBook::kReportEvery for each
        // universe; on the listener's thread.
        std::function<void(const ForeignDmx&)> foreign_dmx;
        // Polls of other controllers left unanswered (too many, too often)
        // since the last call, at most once per PollAnswers::kReportEvery.
        std::function<void(std::uint64_t count)> polls_unanswered;
    };
    static constexpr std::chrono::milliseconds kPollEvery{3000};
    static constexpr std::chrono::seconds kRepliesAfterPolls{5};
    static constexpr std::chrono::milliseconds kNodesChangedEvery{250};

    // Binds 0.0.0.0:`port` (0: the system picks, for tests); polls and
    // replies go to the same port of their peers, as Art-Net has all on
    // one. Raises artnet::Error(Network) when it cannot bind (another
    // program holds the port without sharing it).
    NodeListener(std::uint16_t port, Handlers handlers,
                 std::chrono::milliseconds poll_every = kPollEvery);
    ~NodeListener();
    NodeListener(const NodeListener&) = delete;
    NodeListener& operator=(const NodeListener&) = delete;

    // The names of the agent's ArtPollReply (printable ASCII; cut to their
    // fields).
    void set_identity(std::string short_name, std::string long_name);
    // The universes whose ArtDmx from others is reported; empty: none.
    void set_watched(std::vector<std::int64_t> universes);
    // The source ports of the agent's own senders on this machine: their
    // packets are never another controller's.
    void set_own_ports(std::function<std::vector<std::uint16_t>()> own_ports);
    // Polls `targets` (IPv4 addresses) at once, then every `poll_every`
    // while on.
    void set_polling(bool on, std::vector<std::string> targets = {});
    bool polling() const;

    std::vector<DiscoveredNode> nodes() const;
    // Polls of other controllers answered so far.
    std::uint64_t polls_answered() const { return answered_.load(); }
    // The port the listener is bound to (the one given, or the system's
    // pick for 0 in tests).
    std::uint16_t port() const { return port_; }

  private:
    void run();
    // Reports due and bounds kept; listener thread only.
    void housekeeping();
    void handle(const std::uint8_t* data, std::size_t size, std::uint32_t from_ip,
                std::uint16_t from_port);
    void answer_poll(std::uint32_t to_ip);
    void handle_reply(std::span<const std::uint8_t> packet, std::uint32_t from_ip);
    void handle_foreign(std::int64_t universe, std::uint32_t from_ip, std::uint16_t from_port);
    void send_polls();
    bool own_source(std::uint32_t ip, std::uint16_t port) const;
    // Whether `ip` is one of this machine's addresses. Listener thread only.
    bool local_source(std::uint32_t ip) const;
    void wake();

    int socket_ = -1;       // bound to the Art-Net port
    int poll_socket_ = -1;  // polls leave from here, so we know our own
    std::uint16_t poll_port_ = 0;
    int wake_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    Handlers handlers_;
    std::chrono::milliseconds poll_every_;

    mutable std::mutex mutex_;
    std::string short_name_;
    std::string long_name_;
    std::vector<std::int64_t> watched_;
    std::function<std::vector<std::uint16_t>()> own_ports_;
    bool polling_ = false;
    bool poll_now_ = false;
    std::vector<std::string> targets_;
    NodeBook nodes_;
    std::atomic<std::uint64_t> answered_{0};
    // The listener thread's own books.
    ForeignBook foreign_;
    PollAnswers poll_answers_;
    std::chrono::steady_clock::time_point last_poll_sent_{};
    bool nodes_news_ = false;
    std::chrono::steady_clock::time_point nodes_told_{};
    std::chrono::steady_clock::time_point housekept_{};
    // This machine's addresses as last read, for the listener thread.
    mutable std::set<std::uint32_t> locals_;
    mutable std::chrono::steady_clock::time_point locals_read_{};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// The directed broadcast addresses of this machine's up IPv4 interfaces
// (none for the loopback, which has none).
std::vector<std::string> directed_broadcasts();
// Whether `ip` (dotted IPv4) is a unicast address a poll may go to: not a
// broadcast (limited or of an interface), multicast or unspecified one.
bool is_unicast_target(const std::string& ip);

}  // namespace tavrelo
