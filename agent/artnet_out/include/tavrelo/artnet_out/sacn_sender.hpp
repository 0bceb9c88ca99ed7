#pragma once
// The agent's sACN (E1.31) output: a universe's slots as a data packet from
// the agent's CID and source name, to the universe's multicast group or to
// one node, with a sequence number of its own for every universe; the
// three terminations when the agent stops sending a universe; and universe
// discovery every 10 s while it sends. Not thread-safe: the stream holds it
// under its lock, as it holds the Art-Net sender.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <artnet/datagram_socket.hpp>
#include <artnet/universe_packets.hpp>
#include <sacn/packet.hpp>

namespace tavrelo {

class SacnSender {
  public:
    using SteadyTime = std::chrono::steady_clock::time_point;

    // Opens a UDP socket unless one is given; raises artnet::Error(Network)
    // when the system refuses one.
    SacnSender(sacn::Cid cid, std::string source_name,
               std::unique_ptr<artnet::DatagramSocket> socket = nullptr);

    // Where packets go: the limited broadcast address (the node field left
    // empty) or a multicast address send each universe to its own group
    // 239.255.{hi}.{lo}; any other host gets them all (unicast). Empty:
    // nowhere yet, every send raises artnet::Error(Network).
    std::string host = "255.255.255.255";
    std::uint16_t port = sacn::kPort;

    void set_source_name(std::string name) { name_ = std::move(name); }
    const std::string& source_name() const { return name_; }
    // 0..200 (above is taken as 200).
    void set_priority(int priority);
    int priority() const { return priority_; }
    const sacn::Cid& cid() const { return cid_; }

    // Whether `host` means multicast.
    static bool multicasts(const std::string& host);
    // sACN numbers universes 1..63999.
    static bool universe_ok(std::int64_t universe);

    // One data packet with these slots (at most 512 are sent). A universe
    // outside 1..63999 raises artnet::Error(InvalidInput), a failed send
    // artnet::Error(Network); nothing is counted then.
    void send_universe(std::int64_t universe, std::span<const std::uint8_t> slots);
    // Slot values cut to their low 8 bits, as the Art-Net sender's raw send.
    void send_raw(std::int64_t universe, std::span<const std::int64_t> data);
    // One packet per universe of these channels, ascending, with the very
    // slots the Art-Net sender's packets carry; universes sACN cannot
    // carry are left out (the screen says so).
    void send_channels(std::span<const artnet::ChannelLevel> channels);
    // The connection test: eight slots at 50 % (128); the packet's bytes.
    sacn::Bytes send_test(std::int64_t universe);

    // Three packets with Stream_Terminated for every universe sent since the
    // last termination, with its last slots, so that receivers let go at
    // once; those universes are then no longer listed by discovery. Raises
    // artnet::Error(Network) when a send fails (after trying the rest).
    void terminate();
    // The universe discovery pages when kDiscoveryInterval has passed since
    // the last (or none went yet) and any universe is being sent. Sent where
    // the data goes: the discovery group when multicasting, the node
    // otherwise. A failure is kept (discovery_failure()), never raised: a
    // network without a multicast route must not stop the stream.
    void discovery_tick(SteadyTime now);
    std::string discovery_failure() const { return discovery_failure_; }

    // The universes sent since the last termination, ascending.
    std::vector<std::uint16_t> active() const;
    // The next sequence number of `universe`.
    std::uint8_t next_sequence(std::uint16_t universe) const;

    std::uint64_t sent() const { return sent_; }
    std::uint16_t local_port() const { return socket_ ? socket_->local_port() : 0; }

  private:
    void send_packet(std::uint16_t universe, std::span<const std::uint8_t> slots,
                     std::uint8_t options);
    std::string destination(std::uint16_t universe) const;

    sacn::Cid cid_;
    std::string name_;
    int priority_ = sacn::kDefaultPriority;
    std::unique_ptr<artnet::DatagramSocket> socket_;
    // Kept for the sender's life, across stops of the stream: a receiver
    // that saw the last packets before a stop takes the first after it.
    std::map<std::uint16_t, std::uint8_t> sequence_;
    std::map<std::uint16_t, sacn::Bytes> active_;
    bool discovered_once_ = false;
    SteadyTime discovered_at_{};
    std::string discovery_failure_;
    std::uint64_t sent_ = 0;
};

}  // namespace tavrelo
