/*
 * Turns the address field into the stream's destination and remembers how the lookup of the
 * current name went. take() hands a numeric address straight to the stream and starts a background
 * lookup for a name; the answer arrives in the second lambda of _look_up, which sets the
 * destination or logs the failure. name_ ties the two together, since an answer for any other name
 * is dropped. check_destination() judges by the stream's host and uses the lookup state only to
 * word the reason.
 */
#include "node_address.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include <stdexcept>

#include "tavrelo/artnet_out/artnet_sender.hpp"
#include "tavrelo/handover.hpp"
#include "tavrelo/ui/pages/row.hpp"
#include "tavrelo/ui/widgets/plain_text.hpp"

namespace tavrelo {
namespace {

// Counted from the start of the last lookup, whether it succeeded or failed. Only take() checks
// it, so a name is not looked up again unless take() is called.
constexpr std::chrono::seconds kLookupAgain(60);

// The system's lookup: it may take a DNS server's whole time-out, so it is
// only ever called on a worker.
std::string system_lookup(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // One socket type keeps the same address from being listed once per type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int failure = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (failure != 0 || found == nullptr)
        throw std::runtime_error(failure != 0 ? ::gai_strerror(failure) : "no IPv4 address");
    char text[INET_ADDRSTRLEN] = {};
    // The cast fits because the hints ask for AF_INET alone; the first address found is the one
    // used.
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    ::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
    ::freeaddrinfo(found);
    return text;
}

}  // namespace

bool numeric_ipv4(const std::string& host) {
    in_addr numeric{};
    // inet_pton wants all four decimal parts, so a short form such as "10.1" is refused here.
    return ::inet_pton(AF_INET, host.c_str(), &numeric) == 1;
}

bool broken_ipv4(const std::string& host) {
    return !host.empty() && host.find_first_not_of("0123456789.") == std::string::npos &&
           !numeric_ipv4(host);
}

NodeAddress::NodeAddress(AppState* hub, Stream& stream, QObject* parent)
    : QObject(parent), hub_(hub), stream_(stream), resolver_(system_lookup) {}

void NodeAddress::take(const QString& field, std::int64_t port) {
    const QString text = field.trimmed();
    const std::string host = text.isEmpty() ? ArtNetSender::BROADCAST_HOST : text.toStdString();
    if (numeric_ipv4(host) || broken_ipv4(host)) {
        // A broken address is nowhere: every send fails and says so.
        name_ = host;
        address_.clear();
        // A lookup still running for the former name can no longer matter: its answer fails the
        // name comparison in _look_up.
        pending_ = false;
        reported_ = false;
        at_ = {};
        stream_.set_destination(broken_ipv4(host) ? std::string() : host, port);
        return;
    }
    if (host != name_) {
        name_ = host;
        address_.clear();
        pending_ = false;
        reported_ = false;
        _look_up(host);
    } else if (!pending_ && std::chrono::steady_clock::now() - at_ > kLookupAgain) {
        _look_up(host);
    }
    // Until the new name has an address, the stream's own host is handed back to it, so only the
    // port changes.
    stream_.set_destination(address_.empty() ? stream_.host() : address_, port);
}

void NodeAddress::_look_up(const std::string& name) {
    pending_ = true;
    at_ = std::chrono::steady_clock::now();
    // The resolver and the name are copied into the work, which therefore reads no member of this
    // object while take() may be changing them.
    run_in_background(
        this, [resolver = resolver_, name] { return resolver(name); },
        [this, name](Outcome<std::string> outcome) {
            if (name != name_)
                return;  // the field holds another host by now
            pending_ = false;
            // The text is checked as well, so a resolver that returns something other than an IPv4
            // address counts as a failed lookup.
            if (outcome.ok() && numeric_ipv4(*outcome.value)) {
                address_ = *outcome.value;
                reported_ = false;
                // The port is read now, not when the lookup began, because take() may have changed
                // it in between.
                stream_.set_destination(address_, stream_.port());
                return;
            }
            if (reported_)
                return;  // said once; the next success clears it
            reported_ = true;
            const QString previous = qs(stream_.host());
            hub_->log(QStringLiteral("Art-Net: имя узла «%1» не найдено (%2) — %3")
                          .arg(outside_text(name), outside_text(outcome.error),
                               previous.isEmpty()
                                   ? QStringLiteral("пакеты не отправляются, пока оно не найдётся")
                                   : QStringLiteral("пакеты идут на прежний адрес ") + previous),
                      QStringLiteral("bad"));
        });
}

void NodeAddress::check_destination() const {
    // A failed repeat lookup does not raise while the stream still holds an earlier address.
    if (!stream_.host().empty())
        return;
    if (broken_ipv4(name_))
        throw std::runtime_error("адрес узла «" + name_ + "» неверен");
    throw std::runtime_error("имя узла «" + name_ + (pending_ ? "» ещё ищется" : "» не найдено"));
}

}  // namespace tavrelo
