#pragma once
// Where the Art-Net tester sends: the "Адрес узла" field taken into the
// stream's destination. A numeric address is taken as it is; a host name is
// looked up on a worker, since a DNS server that does not answer would
// otherwise stop the window for its whole time-out, and meanwhile packets
// keep going to the last good address (none at all before the first). An
// empty field is the broadcast address.
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "tavrelo/artnet_out/stream.hpp"
#include "tavrelo/ui/app_state.hpp"

namespace tavrelo {

class NodeAddress : public QObject {
    Q_OBJECT
  public:
    // A host name's IPv4 address as text; throws with the reason when the
    // name does not resolve. Called on a worker.
    using Resolver = std::function<std::string(const std::string& name)>;

    NodeAddress(AppState* hub, Stream& stream, QObject* parent = nullptr);

    void set_resolver(Resolver resolver) { resolver_ = std::move(resolver); }
    // The field's text and the port, into the stream's destination; a name
    // is looked up again now and then, for a node that moved.
    void take(const QString& field, std::int64_t port);
    // Raises, with the reason, when a send has nowhere to go: an operator's
    // or the service's send then fails and says why, as any other failed
    // send.
    void check_destination() const;

  private:
    void _look_up(const std::string& name);

    AppState* hub_;
    Stream& stream_;
    Resolver resolver_;
    // The field's host name and what became of its lookup.
    std::string name_;
    std::string address_;  // its last good IPv4 address, "" before one
    bool pending_ = false;
    bool reported_ = false;  // its failure is in the journal already
    std::chrono::steady_clock::time_point at_{};
};

// Digits and dots only, yet no IPv4 address ("256.1.1.1", "10.1"): a typo,
// never a host name, since no top-level domain is all digits.
bool broken_ipv4(const std::string& host);
bool numeric_ipv4(const std::string& host);

}  // namespace tavrelo
