#pragma once
// The Art-Net screen's ears: the listener on the Art-Net port (node
// discovery, answering other controllers' polls) and the watch for another
// controller sending to the agent's universes. One "bad" hub line and one
// typed event to the service per source when it starts; the source stays
// marked until it has been quiet for kConflictQuiet.
#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tavrelo/artnet_out/node_listener.hpp"
#include "tavrelo/ui/app_state.hpp"

class QTimer;

namespace tavrelo {

class ArtNetWatch : public QObject {
    Q_OBJECT
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::seconds kConflictQuiet{10};

    ArtNetWatch(AppState* hub, QObject* parent = nullptr);
    // The listener's thread ends first: nothing of it reaches a watch
    // being taken apart.
    ~ArtNetWatch() override;

    // Binds the Art-Net port (0: the system picks, for tests). When it
    // cannot: one hub line, and available() stays false.
    void listen(std::uint16_t port);
    bool available() const { return listener_ != nullptr; }
    NodeListener* listener() const { return listener_.get(); }

    std::vector<DiscoveredNode> nodes() const;
    // The sources sending to our universes now, by IP.
    std::vector<std::string> conflicts() const;
    // Drops the marks of sources quiet for kConflictQuiet; the screen's
    // timer calls it.
    void expire();
    void set_clock(Clock clock) { clock_ = std::move(clock); }
    std::chrono::steady_clock::time_point now() const { return clock_(); }

  signals:
    void nodesChanged();
    void conflictsChanged();

  private:
    void _foreign(const ForeignDmx& dmx);

    AppState* hub_;
    std::unique_ptr<NodeListener> listener_;
    struct Conflict {
        std::int64_t universe = 0;
        std::chrono::steady_clock::time_point last{};
    };
    std::map<std::string, Conflict> conflicts_;
    Clock clock_ = [] { return std::chrono::steady_clock::now(); };
};

}  // namespace tavrelo
