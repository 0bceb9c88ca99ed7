#pragma once
// The agent's Art-Net output: ArtDmx packets over UDP to one node or to the
// broadcast address, with a count of the packets handed to the network.
// Not thread-safe: the stream (stream.hpp) holds it under its lock.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <artnet/constants.hpp>
#include <artnet/datagram_socket.hpp>
#include <artnet/packet.hpp>
#include <artnet/universe_packets.hpp>
#include <tavrelo/json_text.hpp>

namespace tavrelo {

class ArtNetSender {
  public:
    static constexpr const char* BROADCAST_HOST = "255.255.255.255";

    // Opens an unbound broadcast-capable UDP socket unless `dry_run`; raises
    // artnet::Error(Network) when the system refuses one.
    explicit ArtNetSender(std::string host = BROADCAST_HOST,
                          std::int64_t port = artnet::DEFAULT_PORT, bool dry_run = false);
    // Sends through `socket` (another platform's sockets, a test double).
    ArtNetSender(std::string host, std::int64_t port,
                 std::unique_ptr<artnet::DatagramSocket> socket);

    // Destination of every send; an IPv4 address or a host name resolved at
    // each send. The Art-Net screen overwrites both before some sends.
    std::string host;
    std::int64_t port;

    bool dry_run() const { return dry_run_; }
    // Packets handed to the network (in a dry run: built) since construction.
    std::uint64_t sent() const { return sent_; }
    // The UDP port the packets leave from; 0 without a socket.
    std::uint16_t local_port() const { return socket_ ? socket_->local_port() : 0; }

    // Drops the socket: later packets are counted but go nowhere.
    void close();

    // One datagram to `to_host`/`to_port`, each falling back to the field
    // above when empty/absent (or 0). Counted only when the send succeeds;
    // failures raise artnet::Error.
    void _send_packet(std::span<const std::uint8_t> packet, const std::string& to_host = {},
                      std::optional<std::int64_t> to_port = std::nullopt);

    // One packet per universe of `mapping` (a list of channel entries with
    // `universe` and `address`; zero-based slot, see artnet::build_universe_packets),
    // in ascending universe order; level i belongs to entry i. Fewer levels
    // than entries raise artnet::Error(InvalidInput) before anything is sent;
    // a failed send stops the later universes. Returns all the levels given.
    std::vector<double> send_levels(const json::Json& mapping, std::span<const double> levels);
    // One packet per universe of these channels (zero-based slots), in
    // ascending universe order; a failed send stops the later universes.
    void send_channels(std::span<const artnet::ChannelLevel> channels);
    // The same with levels by entry position; a position not present is 0.
    // Returns the levels of positions 0 .. mapping size - 1.
    std::vector<double> send_levels(const json::Json& mapping,
                                    const std::map<std::int64_t, double>& levels);

    // One packet with these slot values, each truncated toward zero and cut
    // to its low 8 bits (256 -> 0, -1 -> 255). The length is not limited to
    // 512; NaN or an infinity raises artnet::Error(InvalidInput).
    void send_raw(std::int64_t universe, std::span<const double> data);
    void send_raw(std::int64_t universe, std::span<const std::int64_t> data);

    // The connection test: eight slots at 50 % (128) from slot 0 on, 26 bytes.
    artnet::Bytes send_test(std::int64_t universe = 100);

  private:
    void send_records(const json::Json& mapping, std::span<const double> levels);

    bool dry_run_ = false;
    std::uint64_t sent_ = 0;
    std::unique_ptr<artnet::DatagramSocket> socket_;
};

}  // namespace tavrelo
