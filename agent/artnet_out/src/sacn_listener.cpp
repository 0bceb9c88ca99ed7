#include "tavrelo/artnet_out/sacn_listener.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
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
    request.imr_interface.s_addr = htonl(INADDR_ANY);
    return ::setsockopt(fd, IPPROTO_IP, join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP, &request,
                        sizeof request) == 0;
}

}  // namespace

void SacnSourceBook::heard(std::int64_t universe, const sacn::Cid& cid, const SacnSource& source,
                           SteadyTime now) {
    Universe& u = universes_[universe];
    u.last_packet = now;
    u.unreported = true;
    if (u.seen.size() >= kCountedSources || u.seen.count(cid) != 0)
        return;
    u.seen.insert(cid);
    if (u.first.size() < kShownSources)
        u.first.push_back(source);
}

std::vector<ForeignSacn> SacnSourceBook::due(SteadyTime now) {
    std::vector<ForeignSacn> reports;
    for (auto& [universe, u] : universes_) {
        if (!u.unreported || (u.last_report && now - *u.last_report < kReportEvery))
            continue;
        u.unreported = false;
        u.last_report = now;
        reports.push_back({universe, u.first, u.seen.size()});
    }
    return reports;
}

void SacnSourceBook::forget_quiet(SteadyTime now) {
    std::erase_if(universes_,
                  [&](const auto& entry) { return now - entry.second.last_packet >= kQuietAfter; });
}

SacnListener::SacnListener(std::uint16_t port, sacn::Cid own, Report report)
    : own_(own), report_(std::move(report)) {
    socket_ = listening::open_udp(false);
    listening::bind_any(socket_, port, true);
    port_ = listening::bound_port(socket_);
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        const int error_number = errno;
        ::close(socket_);
        listening::network_failure("cannot make the listener's wake-up pipe", error_number);
    }
    thread_ = std::thread([this] { run(); });
}

SacnListener::~SacnListener() {
    stopping_ = true;
    wake();
    thread_.join();
    ::close(socket_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void SacnListener::wake() {
    const char byte = 1;
    [[maybe_unused]] const ssize_t rc = ::write(wake_[1], &byte, 1);
}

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
        if (universe < sacn::kMinUniverse || universe > sacn::kMaxUniverse)
            continue;
        const auto u = static_cast<std::uint16_t>(universe);
        if (joined_.count(u) == 0 && membership(socket_, u, true))
            joined_.insert(u);
    }
}

void SacnListener::run() {
    std::uint8_t buffer[kDatagramMax];
    while (!stopping_) {
        const auto now = steady::now();
        if (now - housekept_ >= seconds(1)) {
            housekept_ = now;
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
        pollfd fds[2] = {{socket_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, static_cast<int>(kIdleWait.count())) <= 0)
            continue;
        if (fds[1].revents & POLLIN) {
            char drain[64];
            while (::read(wake_[0], drain, sizeof drain) > 0) {
            }
        }
        if (!(fds[0].revents & POLLIN))
            continue;
        for (;;) {
            sockaddr_in from{};
            socklen_t size = sizeof from;
            const ssize_t n = ::recvfrom(socket_, buffer, sizeof buffer, 0,
                                         reinterpret_cast<sockaddr*>(&from), &size);
            if (n < 0)
                break;
            handle(buffer, static_cast<std::size_t>(n), from.sin_addr.s_addr);
        }
    }
}

void SacnListener::handle(const std::uint8_t* data, std::size_t size, std::uint32_t from_ip) {
    const sacn::Parsed parsed = sacn::parse(std::span<const std::uint8_t>(data, size));
    const auto* packet = std::get_if<sacn::DataPacket>(&parsed);
    if (packet == nullptr)
        return;
    ++packets_;
    // Ours; a source saying goodbye or showing a preview drives no light.
    if (packet->cid == own_ || packet->terminated() || packet->preview() ||
        packet->start_code != 0)
        return;
    const std::lock_guard lock(mutex_);
    if (watched_.count(packet->universe) == 0)
        return;
    book_.heard(packet->universe, packet->cid,
                SacnSource{sacn::cid_text(packet->cid), packet->source_name,
                           listening::dotted(from_ip), packet->priority},
                steady::now());
}

}  // namespace tavrelo
