#include "tavrelo/artnet_out/node_listener.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include <artnet/constants.hpp>
#include <artnet/error.hpp>

#include "listening_socket.hpp"

namespace tavrelo {
namespace {

using listening::bind_any;
using listening::bound_port;
using listening::dotted;
using listening::for_each_datagram;
using listening::open_udp;
using listening::open_wake_pipe;
using listening::poke;
using listening::wait_readable;

using namespace std::chrono;
using steady = steady_clock;

constexpr std::size_t kDatagramMax = 1500;
// The thread looks at its socket at least this often, for a stop or a poll
// that falls due.
constexpr milliseconds kIdleWait{250};
// How long the list of this machine's addresses is taken as it was read.
constexpr seconds kLocalsFor{5};

void send_datagram(int fd, const artnet::Bytes& packet, std::uint32_t ip, std::uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = ip;  // network order already
    ssize_t rc = 0;
    do {
        rc = ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                      sizeof to);
    } while (rc < 0 && errno == EINTR);
    // A poll or a reply that cannot leave (no route, a full buffer) is
    // simply lost, as UDP would lose it on the way; the next poll comes.
}

// This machine's IPv4 addresses, network order; with the whole loopback.
std::set<std::uint32_t> local_addresses() {
    std::set<std::uint32_t> addresses;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return addresses;
    for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr != nullptr && i->ifa_addr->sa_family == AF_INET)
            addresses.insert(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
    }
    ::freeifaddrs(list);
    return addresses;
}

bool loopback(std::uint32_t ip) {
    return (ntohl(ip) >> 24) == 127;
}

// The address of ours that a datagram to `peer` leaves from: what our
// ArtPollReply gives as the controller's IP. No packet is sent.
artnet::Ipv4 address_towards(std::uint32_t peer, std::uint16_t port) {
    artnet::Ipv4 ip{};
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return ip;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = peer;
    sockaddr_in self{};
    socklen_t size = sizeof self;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &size) == 0) {
        std::memcpy(ip.data(), &self.sin_addr.s_addr, 4);
    }
    ::close(fd);
    return ip;
}

}  // namespace

NodeListener::NodeListener(std::uint16_t port, Handlers handlers,
                           std::chrono::milliseconds poll_every)
    : handlers_(std::move(handlers)), poll_every_(poll_every) {
    socket_ = open_udp(true);
    bind_any(socket_, port, true);
    port_ = bound_port(socket_);
    try {
        poll_socket_ = open_udp(true);
        bind_any(poll_socket_, 0, false);
        poll_port_ = bound_port(poll_socket_);
    } catch (...) {
        ::close(socket_);
        throw;
    }
    try {
        open_wake_pipe(wake_);
    } catch (...) {
        ::close(socket_);
        ::close(poll_socket_);
        throw;
    }
    thread_ = std::thread([this] { run(); });
}

NodeListener::~NodeListener() {
    stopping_ = true;
    wake();
    thread_.join();
    ::close(socket_);
    ::close(poll_socket_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void NodeListener::wake() {
    poke(wake_[1]);
}

void NodeListener::set_identity(std::string short_name, std::string long_name) {
    const std::lock_guard lock(mutex_);
    short_name_ = std::move(short_name);
    long_name_ = std::move(long_name);
}

void NodeListener::set_watched(std::vector<std::int64_t> universes) {
    const std::lock_guard lock(mutex_);
    watched_ = std::move(universes);
}

void NodeListener::set_own_ports(std::function<std::vector<std::uint16_t>()> own_ports) {
    const std::lock_guard lock(mutex_);
    own_ports_ = std::move(own_ports);
}

void NodeListener::set_polling(bool on, std::vector<std::string> targets) {
    {
        const std::lock_guard lock(mutex_);
        polling_ = on;
        poll_now_ = on;
        targets_ = std::move(targets);
    }
    wake();
}

bool NodeListener::polling() const {
    const std::lock_guard lock(mutex_);
    return polling_;
}

std::vector<DiscoveredNode> NodeListener::nodes() const {
    const std::lock_guard lock(mutex_);
    return nodes_.nodes();
}

void NodeListener::run() {
    steady::time_point next_poll = steady::now();
    std::uint8_t buffer[kDatagramMax];
    while (!stopping_) {
        bool polling = false;
        {
            const std::lock_guard lock(mutex_);
            polling = polling_;
            if (poll_now_) {
                poll_now_ = false;
                next_poll = steady::now();
            }
        }
        if (polling && steady::now() >= next_poll) {
            send_polls();
            last_poll_sent_ = steady::now();
            next_poll = steady::now() + poll_every_;
        }
        housekeeping();
        auto wait = kIdleWait;
        if (polling) {
            wait = std::clamp(duration_cast<milliseconds>(next_poll - steady::now()),
                              milliseconds(0), kIdleWait);
        }
        if (nodes_news_)
            wait = std::min(wait, kNodesChangedEvery);
        if (!wait_readable(socket_, wake_[0], wait))
            continue;
        for_each_datagram(socket_, buffer, sizeof buffer,
                          [&](std::size_t n, const sockaddr_in& from) {
                              handle(buffer, n, from.sin_addr.s_addr, ntohs(from.sin_port));
                          });
    }
}

bool NodeListener::local_source(std::uint32_t ip) const {
    if (loopback(ip))
        return true;
    // Our own stream reaches us 40 times a second when it goes to a
    // broadcast address: the interface list is read at most every few
    // seconds, not per packet.
    const auto now = steady::now();
    if (locals_read_ == steady::time_point{} || now - locals_read_ > kLocalsFor) {
        locals_ = local_addresses();
        locals_read_ = now;
    }
    return locals_.count(ip) != 0;
}

bool NodeListener::own_source(std::uint32_t ip, std::uint16_t port) const {
    bool ours = port == poll_port_;
    if (!ours) {
        std::function<std::vector<std::uint16_t>()> own;
        {
            const std::lock_guard lock(mutex_);
            own = own_ports_;
        }
        if (own) {
            const std::vector<std::uint16_t> ports = own();
            ours = std::find(ports.begin(), ports.end(), port) != ports.end();
        }
    }
    return ours && local_source(ip);
}

void NodeListener::handle(const std::uint8_t* data, std::size_t size, std::uint32_t from_ip,
                          std::uint16_t from_port) {
    const std::span<const std::uint8_t> packet(data, size);
    if (artnet::is_artpoll(packet)) {
        // Our own polls come back to us through a broadcast on our network.
        if (!own_source(from_ip, from_port) && poll_answers_.answer(from_ip, steady::now()))
            answer_poll(from_ip);
        return;
    }
    if (const auto universe = artnet::artdmx_universe(packet)) {
        handle_foreign(*universe, from_ip, from_port);
        return;
    }
    handle_reply(packet, from_ip);
}

void NodeListener::handle_foreign(std::int64_t universe, std::uint32_t from_ip,
                                  std::uint16_t from_port) {
    bool watched = false;
    {
        const std::lock_guard lock(mutex_);
        watched = std::find(watched_.begin(), watched_.end(), universe) != watched_.end();
    }
    if (!watched || own_source(from_ip, from_port))
        return;
    foreign_.heard(universe, from_ip, dotted(from_ip), steady::now());
    // The first source of a universe is told at once; more within the
    // second come with the next report.
    for (const ForeignDmx& report : foreign_.due(steady::now())) {
        if (handlers_.foreign_dmx)
            handlers_.foreign_dmx(report);
    }
}

// A reply is taken only as an answer to our own polls: while we poll and a
// few seconds after. Anything else on the port is someone else's business,
// or a flood meant to fill our memory.
void NodeListener::handle_reply(std::span<const std::uint8_t> packet, std::uint32_t from_ip) {
    bool polling = false;
    {
        const std::lock_guard lock(mutex_);
        polling = polling_;
    }
    const auto now = steady::now();
    if (!polling && (last_poll_sent_ == steady::time_point{} ||
                     now - last_poll_sent_ > kRepliesAfterPolls))
        return;
    auto reply = artnet::parse_artpollreply(packet);
    if (!reply)
        return;
    const std::lock_guard lock(mutex_);
    // Our own answer to our own poll, or to another controller's that
    // reached us too, is not a node.
    if (reply->long_name == long_name_ && reply->short_name == short_name_ &&
        reply->style == artnet::STYLE_CONTROLLER && local_source(from_ip))
        return;
    nodes_news_ = nodes_.heard(dotted(from_ip), std::move(*reply), now) || nodes_news_;
}

// Once per turn of the listener's loop: the node list told at most every
// kNodesChangedEvery, and once a second the bounds kept and the reports
// that fell due.
void NodeListener::housekeeping() {
    const auto now = steady::now();
    if (now - housekept_ >= seconds(1)) {
        housekept_ = now;
        {
            const std::lock_guard lock(mutex_);
            nodes_news_ = nodes_.forget_old(now) || nodes_news_;
        }
        foreign_.forget_quiet(now);
        for (const ForeignDmx& report : foreign_.due(now)) {
            if (handlers_.foreign_dmx)
                handlers_.foreign_dmx(report);
        }
        if (const auto unanswered = poll_answers_.report(now)) {
            if (handlers_.polls_unanswered)
                handlers_.polls_unanswered(*unanswered);
        }
    }
    if (nodes_news_ && now - nodes_told_ >= kNodesChangedEvery) {
        nodes_news_ = false;
        nodes_told_ = now;
        if (handlers_.nodes_changed)
            handlers_.nodes_changed();
    }
}

void NodeListener::answer_poll(std::uint32_t to_ip) {
    artnet::PollReply ours;
    {
        const std::lock_guard lock(mutex_);
        ours.short_name = short_name_;
        ours.long_name = long_name_;
    }
    ours.ip = address_towards(to_ip, port_);
    ours.bind_ip = ours.ip;
    ours.bind_index = 1;  // the root device
    ours.port = port_;
    ours.style = artnet::STYLE_CONTROLLER;
    // Indicators normal; addresses set locally, not by the network.
    ours.status1 = 0xD0;
    // 15-bit Port-Addresses.
    ours.status2 = 0x08;
    const std::uint64_t count = ++answered_;
    ours.node_report = "#0001 [" + std::to_string(count % 10000) + "] " + ours.short_name;
    // No ports: the agent sends ArtDmx, it has no DMX outputs of its own.
    send_datagram(socket_, artnet::build_artpollreply(ours), to_ip, port_);
}

void NodeListener::send_polls() {
    std::vector<std::string> targets;
    {
        const std::lock_guard lock(mutex_);
        targets = targets_;
    }
    const artnet::Bytes poll = artnet::build_artpoll();
    for (const std::string& target : targets) {
        in_addr address{};
        if (::inet_pton(AF_INET, target.c_str(), &address) == 1)
            send_datagram(poll_socket_, poll, address.s_addr, port_);
    }
}

std::vector<std::string> directed_broadcasts() {
    std::vector<std::string> addresses;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return addresses;
    for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET)
            continue;
        if (!(i->ifa_flags & IFF_UP) || !(i->ifa_flags & IFF_BROADCAST) ||
            i->ifa_broadaddr == nullptr)
            continue;
        const std::string text =
            dotted(reinterpret_cast<const sockaddr_in*>(i->ifa_broadaddr)->sin_addr.s_addr);
        if (std::find(addresses.begin(), addresses.end(), text) == addresses.end())
            addresses.push_back(text);
    }
    ::freeifaddrs(list);
    return addresses;
}

bool is_unicast_target(const std::string& ip) {
    in_addr address{};
    if (::inet_pton(AF_INET, ip.c_str(), &address) != 1)
        return false;
    const std::uint32_t host = ntohl(address.s_addr);
    if (host == 0 || host == 0xFFFFFFFFu || (host >> 28) == 0xE)
        return false;
    const std::vector<std::string> broadcasts = directed_broadcasts();
    return std::find(broadcasts.begin(), broadcasts.end(), ip) == broadcasts.end();
}

}  // namespace tavrelo
