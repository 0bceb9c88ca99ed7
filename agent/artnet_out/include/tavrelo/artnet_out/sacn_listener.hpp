#pragma once
// What the agent hears on the sACN port: E1.31 data that another source
// (another CID) sends to a universe the agent drives. One socket on UDP
// 5568, bound with address reuse so that other sACN programs on the
// machine hear too, a member of the multicast group of every watched
// universe, read on a thread of its own. Nothing is ever sent from it.
// Qt-free; the Art-Net screen drives it while the stream speaks sACN.
//
// What is kept of other sources is bounded as for Art-Net (ForeignBook's
// limits): per universe, up to kCountedSources counted and the first
// kShownSources with their name, address and priority; a report per
// universe at most once per kReportEvery; a universe quiet for kQuietAfter
// forgotten.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sacn/packet.hpp>

#include "tavrelo/artnet_out/listener_bounds.hpp"

namespace tavrelo {

struct SacnSource {
    std::string cid;   // as text
    std::string name;  // UTF-8, repaired
    std::string ip;
    int priority = 0;
    friend bool operator==(const SacnSource&, const SacnSource&) = default;
};

struct ForeignSacn {
    std::int64_t universe = 0;
    std::vector<SacnSource> sources;  // the first ones, in the order they came
    std::size_t source_count = 0;     // distinct CIDs, counted up to kCountedSources
};

// The book of other sources by CID, per universe; the listener thread's own.
using SacnSourceBook = SourceBook<sacn::Cid, ForeignSacn>;

class SacnListener {
  public:
    using Report = std::function<void(const ForeignSacn&)>;

    // Binds 0.0.0.0:`port` (0: the system picks, for tests) with address
    // reuse; packets from `own` are the agent's. `report` runs on the
    // listener's thread. Raises artnet::Error(Network) when it cannot bind.
    SacnListener(std::uint16_t port, sacn::Cid own, Report report);
    ~SacnListener();
    SacnListener(const SacnListener&) = delete;
    SacnListener& operator=(const SacnListener&) = delete;

    // The universes whose data from others is reported; the socket joins
    // their multicast groups (and leaves the others'). A group the system
    // will not join (it allows about twenty a socket) is heard by unicast
    // only.
    void set_watched(std::vector<std::int64_t> universes);
    std::uint16_t port() const { return port_; }
    // Data packets taken (ours and others'), for the tests and benchmarks.
    std::uint64_t packets() const { return packets_.load(); }

  private:
    void run();
    void handle(const std::uint8_t* data, std::size_t size, std::uint32_t from_ip);
    void wake();

    int socket_ = -1;
    int wake_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    sacn::Cid own_;
    Report report_;

    mutable std::mutex mutex_;
    std::set<std::int64_t> watched_;
    std::set<std::uint16_t> joined_;
    SacnSourceBook book_;
    SteadyTime housekept_{};
    std::atomic<std::uint64_t> packets_{0};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace tavrelo
