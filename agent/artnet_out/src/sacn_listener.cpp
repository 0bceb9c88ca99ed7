/*
 * Listens for sACN data from other sources on the watched universes and reports them.
 * set_watched() joins and leaves the multicast groups from the caller's thread; the listener's own
 * thread reads datagrams, notes foreign sources in book_ and hands over the reports that fell due
 * about once a second. mutex_ guards the watched set and the book, which both threads use.
 */
#include "tavrelo/artnet_out/sacn_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <sacn/cid.hpp>

#include "listening_socket.hpp"

namespace tavrelo {
namespace {

using namespace std::chrono;
using steady = steady_clock;

constexpr std::size_t kDatagramMax = 1500;
// The thread looks at its socket at least this often, for a stop or a
// report that falls due.
constexpr milliseconds kIdleWait{250};

// Joins or leaves the multicast group of `universe` on the interface the
// system routes multicast to. False when the system refuses.
bool membership(int fd, std::uint16_t universe, bool join) {
    ip_mreq request{};
    if (::inet_pton(AF_INET, sacn::multicast_address(universe).c_str(), &request.imr_multiaddr) !=
        1)
        return false;
    // Leaving names the same interface as joining, so that the system finds the membership to
    // drop.
    request.imr_interface.s_addr = htonl(INADDR_ANY);
    return ::setsockopt(fd, IPPROTO_IP, join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP, &request,
                        sizeof request) == 0;
}

}  // namespace

SacnListener::SacnListener(std::uint16_t port, sacn::Cid own, Report report)
    : own_(own), report_(std::move(report)) {
    // The thread starts last, when the socket and the pipe it uses are ready.
    socket_ = listening::open_udp(false);
    listening::bind_any(socket_, port, true);
    port_ = listening::bound_port(socket_);
    try {
        listening::open_wake_pipe(wake_);
    } catch (...) {
        ::close(socket_);
        // The destructor doesn't run for an object whose constructor throws, so the socket is
        // closed here.
        throw;
    }
    thread_ = std::thread([this] { run(); });
}

SacnListener::~SacnListener() {
    // The order matters: the flag is set before the poke, so the woken thread sees it, and the
    // descriptors are closed only after the join, when nobody waits on them.
    stopping_ = true;
    wake();
    thread_.join();
    ::close(socket_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void SacnListener::wake() {
    listening::poke(wake_[1]);
}

// Only the difference is joined or left, so reception of a universe that stays watched isn't
// interrupted.
void SacnListener::set_watched(std::vector<std::int64_t> universes) {
    const std::lock_guard lock(mutex_);
    watched_ = std::set<std::int64_t>(universes.begin(), universes.end());
    for (auto it = joined_.begin(); it != joined_.end();) {
        if (watched_.count(*it) == 0) {
            membership(socket_, *it, false);
            it = joined_.erase(it);
        } else {
            ++it;
        }
    }
    for (const std::int64_t universe : watched_) {
        // Checked before the cast to 16 bits, which would turn 65537 into universe 1 and join the
        // wrong group.
        if (universe < sacn::kMinUniverse || universe > sacn::kMaxUniverse)
            continue;
        const auto u = static_cast<std::uint16_t>(universe);
        // A refused join isn't recorded, so the next set_watched tries it again.
        if (joined_.count(u) == 0 && membership(socket_, u, true))
            joined_.insert(u);
    }
}

void SacnListener::run() {
    std::uint8_t buffer[kDatagramMax];
    while (!stopping_) {
        const auto now = steady::now();
        // On a silent network the wait below ends after 250 ms at the latest, so this runs soon
        // after its second is up.
        if (now - housekept_ >= seconds(1)) {
            housekept_ = now;
            // Collected under the lock but told after it, so that a report handler may call
            // set_watched without waiting for a lock its own thread holds.
            std::vector<ForeignSacn> reports;
            {
                const std::lock_guard lock(mutex_);
                book_.forget_quiet(now);
                reports = book_.due(now);
            }
            for (const ForeignSacn& report : reports) {
                if (report_)
                    report_(report);
            }
        }
        if (!listening::wait_readable(socket_, wake_[0], kIdleWait))
            continue;
        listening::for_each_datagram(socket_, buffer, sizeof buffer,
                                     [&](std::size_t n, const sockaddr_in& from) {
                                         handle(buffer, n, from.sin_addr.s_addr);
                                     });
    }
}

void SacnListener::handle(const std::uint8_t* data, std::size_t size, std::uint32_t from_ip) {
    const sacn::Parsed parsed = sacn::parse(std::span<const std::uint8_t>(data, size));
    const auto* packet = std::get_if<sacn::DataPacket>(&parsed);
    // Whatever doesn't parse as a data packet is dropped here, before the count; our own and
    // unwatched packets are counted.
    if (packet == nullptr)
        return;
    ++packets_;
    // Ours; a source saying goodbye or showing a preview drives no light.
    if (packet->cid == own_ || packet->terminated() || packet->preview() || packet->start_code != 0)
        return;
    const std::lock_guard lock(mutex_);
    // The socket is bound to every address, so data sent straight to this machine arrives without
    // a joined group and must be checked too.
    if (watched_.count(packet->universe) == 0)
        return;
    // Sources are told apart by CID, not by address, so two programs on one machine count as two.
    book_.heard(packet->universe, packet->cid,
                SacnSource{sacn::cid_text(packet->cid), packet->source_name,
                           listening::dotted(from_ip), packet->priority},
                steady::now());
}

}  // namespace tavrelo
