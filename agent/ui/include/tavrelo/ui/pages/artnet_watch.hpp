#pragma once
// The Art-Net screen's ears: the listener on the Art-Net port (node
// discovery, answering other controllers' polls) and the watch for another
// controller sending to the agent's universes; while the stream speaks
// sACN, the listener on the sACN port too, for other sACN sources.
//
// A conflict is per universe: one "bad" hub line and one typed event to the
// service when it starts, with the number of sources and the first few
// addresses gathered over its first second, and none again until the
// universe has been quiet for kConflictQuiet. A flood of forged sources is
// one line, not one per source: each event goes through the outbox, where
// it must never push out a measurement.
#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tavrelo/artnet_out/node_listener.hpp"
#include "tavrelo/artnet_out/sacn_listener.hpp"
#include "tavrelo/ui/app_state.hpp"

namespace tavrelo {

class ArtNetWatch : public QObject {
    Q_OBJECT
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::seconds kConflictQuiet{10};
    // How long a new conflict's sources are gathered before it is said.
    static constexpr std::chrono::milliseconds kGather{1000};
    // The sources the status record lists, over all universes.
    static constexpr std::size_t kRecordedSources = 16;
    // Polls left unanswered are said at most this often.
    static constexpr std::chrono::minutes kUnansweredEvery{1};

    ArtNetWatch(AppState* hub, QObject* parent = nullptr);
    // The listener's thread ends first: nothing of it reaches a watch
    // being taken apart.
    ~ArtNetWatch() override;

    // Binds the Art-Net port (0: the system picks, for tests). When it
    // cannot: one hub line, and available() stays false.
    void listen(std::uint16_t port);
    bool available() const { return listener_ != nullptr; }
    NodeListener* listener() const { return listener_.get(); }

    // Listens on the sACN port (0: the system picks, for tests) for other
    // sources than `own`; stop_sacn() ends it. When it cannot bind: one hub
    // line, and the rest goes on.
    void listen_sacn(std::uint16_t port, const sacn::Cid& own);
    void stop_sacn();
    SacnListener* sacn_listener() const { return sacn_.get(); }
    // The universes watched on both wires.
    void set_watched(const std::vector<std::int64_t>& universes);

    std::vector<DiscoveredNode> nodes() const;
    // The sources sending to our universes now, by IP: at most
    // kRecordedSources, the first ones of each universe.
    std::vector<std::string> conflicts() const;
    // Drops the conflicts quiet for kConflictQuiet; the screen's timer
    // calls it.
    void expire();
    void set_clock(Clock clock) { clock_ = std::move(clock); }
    std::chrono::steady_clock::time_point now() const { return clock_(); }

  signals:
    void nodesChanged();
    void conflictsChanged();

  private:
    struct Conflict {
        std::vector<std::string> sources;
        std::size_t count = 0;
        std::chrono::steady_clock::time_point last{};
        bool said = false;
    };
    // Another sACN source: each is said once (the first kNamedSacnSources
    // of a universe by name), more than that in one line.
    struct SacnConflict {
        std::vector<SacnSource> sources;
        std::vector<std::string> said;  // CIDs
        std::size_t count = 0;
        bool crowd_said = false;
        std::chrono::steady_clock::time_point last{};
    };
    static constexpr std::size_t kNamedSacnSources = 3;
    void _foreign(const ForeignDmx& dmx);
    void _foreign_sacn(const ForeignSacn& report);
    void _say_line(const QString& line);
    void _say(std::int64_t universe);
    void _unanswered(std::uint64_t count);

    AppState* hub_;
    std::unique_ptr<NodeListener> listener_;
    std::map<std::int64_t, Conflict> conflicts_;
    std::unique_ptr<SacnListener> sacn_;
    std::map<std::int64_t, SacnConflict> sacn_conflicts_;
    Clock clock_ = [] { return std::chrono::steady_clock::now(); };
};

// The line (and the typed event's detail) for a conflict on `universe`:
// "Art-Net: другой контроллер шлёт в universe 5: 10.0.0.3" for one source,
// the count and the first addresses for several.
QString conflict_line(std::int64_t universe, const std::vector<std::string>& sources,
                      std::size_t count);
// "sACN: другой источник шлёт в universe 5: Пульт (10.0.0.3), приоритет 100".
QString sacn_conflict_line(std::int64_t universe, const SacnSource& source);
// More sources than are named one by one: their number and the first ones.
QString sacn_crowd_line(std::int64_t universe, const std::vector<SacnSource>& sources,
                        std::size_t count);

}  // namespace tavrelo
