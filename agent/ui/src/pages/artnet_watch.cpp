/*
 * Turns reports of other senders on the watched universes into one conflict entry per universe,
 * and into lines for the log and the MQTT link. Each listener hands its report over as a queued
 * call, so the conflict maps are changed on the watch's own thread and need no lock here. A report
 * refreshes its universe's entry and time stamp. Art-Net conflicts are announced together after a
 * gathering delay, sACN ones source by source up to a limit. expire() has to be called from time
 * to time: it drops quiet universes, after which a returning conflict is announced anew.
 */
#include "tavrelo/ui/pages/artnet_watch.hpp"

#include <algorithm>

#include <QMetaObject>

#include <QStringList>
#include <QTimer>

#include <artnet/error.hpp>

#include "tavrelo/mqtt_link/mqtt_link.hpp"
#include "tavrelo/ui/pages/row.hpp"
#include "tavrelo/ui/widgets/plain_text.hpp"

namespace tavrelo {
namespace {

// How many addresses a line names; the count says the rest.
constexpr std::size_t kNamedSources = 3;

// The sources of a crowd line: how many ("не меньше" once the count reached
// the book's bound) and the first ones named, with "…" when there are more.
QString crowd_part(const QStringList& named, std::size_t count) {
    const QString how_many = count >= ForeignBook::kCountedSources
                                 ? QStringLiteral("не меньше %1").arg(count)
                                 : QString::number(count);
    // The three strings go into one arg() call, which fills the markers in a single pass, so a
    // "%2" inside a source's text is not taken for a marker. With a count of 5 below the bound and
    // three names given, the result is "(источников: 5): a, b, c, …".
    return QStringLiteral("(источников: %1): %2%3")
        .arg(how_many, named.join(QStringLiteral(", ")),
             count > static_cast<std::size_t>(named.size()) ? QStringLiteral(", …") : QString());
}

}  // namespace

QString conflict_line(std::int64_t universe, const std::vector<std::string>& sources,
                      std::size_t count) {
    // The single form needs a source to name. An empty list with a count of 1 falls through to the
    // crowd form, so front() is not called on an empty vector.
    if (count <= 1 && !sources.empty()) {
        return QStringLiteral("Art-Net: другой контроллер шлёт в universe %1: %2")
            .arg(universe)
            .arg(outside_text(sources.front()));
    }
    QStringList named;
    for (std::size_t i = 0; i < sources.size() && i < kNamedSources; ++i)
        named << outside_text(sources[i]);
    return QStringLiteral("Art-Net: другие контроллеры шлют в universe %1 %2")
        .arg(universe)
        .arg(crowd_part(named, count));
}

QString sacn_conflict_line(std::int64_t universe, const SacnSource& source) {
    return QStringLiteral("sACN: другой источник шлёт в universe %1: %2 (%3), приоритет %4")
        .arg(universe)
        .arg(outside_text(source.name), outside_text(source.ip))
        .arg(source.priority);
}

QString sacn_crowd_line(std::int64_t universe, const std::vector<SacnSource>& sources,
                        std::size_t count) {
    QStringList named;
    for (std::size_t i = 0; i < sources.size() && i < kNamedSources; ++i)
        named << QStringLiteral("%1 (%2)").arg(outside_text(sources[i].name),
                                              outside_text(sources[i].ip));
    return QStringLiteral("sACN: другие источники шлют в universe %1 %2")
        .arg(universe)
        .arg(crowd_part(named, count));
}

ArtNetWatch::ArtNetWatch(AppState* hub, QObject* parent) : QObject(parent), hub_(hub) {}

ArtNetWatch::~ArtNetWatch() {
    // Both listeners end here, ahead of the other members, because their callbacks capture this.
    // Calls they have already queued are dropped by Qt together with their receiver.
    sacn_.reset();
    listener_.reset();
}

void ArtNetWatch::listen_sacn(std::uint16_t port, const sacn::Cid& own) {
    // The old listener goes first, so that it does not hold the port while the new one is being
    // built. If the constructor throws, sacn_ stays null, and the other methods take null as "not
    // listening".
    sacn_.reset();
    try {
        sacn_ = std::make_unique<SacnListener>(port, own, [this](const ForeignSacn& report) {
            // The report is captured by copy: the queued call runs after the callback has
            // returned, when the reference may no longer be valid.
            QMetaObject::invokeMethod(
                this, [this, report] { _foreign_sacn(report); }, Qt::QueuedConnection);
        });
    } catch (const std::exception& e) {
        hub_->log(QStringLiteral("sACN: порт %1 недоступен (%2) — контроль других источников "
                                 "отключён, остальное работает")
                      .arg(port)
                      .arg(outside_text(e.what())),
                  QStringLiteral("bad"));
    }
}

// Ends sACN listening and forgets its conflicts, since no further report could refresh them. The
// signal goes out only if there was something to forget.
void ArtNetWatch::stop_sacn() {
    sacn_.reset();
    if (!sacn_conflicts_.empty()) {
        sacn_conflicts_.clear();
        emit conflictsChanged();
    }
}

// Reaches only the listeners that exist now. Neither listen() nor listen_sacn() passes a universe
// list on, so this has to be called again after either of them.
void ArtNetWatch::set_watched(const std::vector<std::int64_t>& universes) {
    if (listener_)
        listener_->set_watched(universes);
    if (sacn_)
        sacn_->set_watched(universes);
}

void ArtNetWatch::listen(std::uint16_t port) {
    // As in listen_sacn(), the old listener is released before the same port may be asked for
    // again, and a failure leaves listener_ null, with nodes() empty.
    listener_.reset();
    NodeListener::Handlers handlers;
    // They run on the listener's thread; the watch takes them on its own.
    handlers.nodes_changed = [this] {
        QMetaObject::invokeMethod(
            this, [this] { emit nodesChanged(); }, Qt::QueuedConnection);
    };
    handlers.foreign_dmx = [this](const ForeignDmx& dmx) {
        QMetaObject::invokeMethod(
            this, [this, dmx] { _foreign(dmx); }, Qt::QueuedConnection);
    };
    handlers.polls_unanswered = [this](std::uint64_t count) {
        QMetaObject::invokeMethod(
            this, [this, count] { _unanswered(count); }, Qt::QueuedConnection);
    };
    try {
        listener_ = std::make_unique<NodeListener>(port, std::move(handlers));
    } catch (const std::exception& e) {
        hub_->log(QStringLiteral("Art-Net: порт %1 недоступен (%2) — поиск узлов и контроль "
                                 "других контроллеров отключены, остальное работает")
                      .arg(port)
                      .arg(outside_text(e.what())),
                  QStringLiteral("bad"));
    }
}

std::vector<DiscoveredNode> ArtNetWatch::nodes() const {
    return listener_ ? listener_->nodes() : std::vector<DiscoveredNode>{};
}

// Lists Art-Net sources first and sACN ones after them, under one shared limit, so a long Art-Net
// list can leave no room for sACN. An address that sends on two universes appears twice.
std::vector<std::string> ArtNetWatch::conflicts() const {
    std::vector<std::string> sources;
    for (const auto& [universe, conflict] : conflicts_) {
        for (const std::string& ip : conflict.sources) {
            if (sources.size() == kRecordedSources)
                return sources;
            sources.push_back(ip);
        }
    }
    for (const auto& [universe, conflict] : sacn_conflicts_) {
        for (const SacnSource& source : conflict.sources) {
            if (sources.size() == kRecordedSources)
                return sources;
            sources.push_back(source.ip);
        }
    }
    return sources;
}

void ArtNetWatch::_foreign_sacn(const ForeignSacn& report) {
    // A report queued before stop_sacn() can still arrive after it. Taking it would bring back a
    // conflict that has just been cleared.
    if (!sacn_)
        return;  // stopped meanwhile
    // "first" is true for a universe without an entry, which includes one that expire() has
    // dropped. Such an entry starts with nothing said.
    const auto [it, first] = sacn_conflicts_.try_emplace(report.universe);
    SacnConflict& conflict = it->second;
    // Compared before the next line overwrites the old list; the other way round, the two would
    // always be equal.
    const bool more = report.sources != conflict.sources;
    conflict.sources = report.sources;
    conflict.count = report.source_count;
    // Refreshed even when the sources are unchanged: expire() measures the silence from here, and
    // a steady sender must not lapse.
    conflict.last = clock_();
    // "said" holds the CIDs already announced, so a source that drops out and returns gets no
    // second line while the entry lives. Once the list is full, further sources get no line of
    // their own and show up in the crowd line below.
    for (const SacnSource& source : report.sources) {
        if (conflict.said.size() == kNamedSacnSources)
            break;
        if (std::find(conflict.said.begin(), conflict.said.end(), source.cid) !=
            conflict.said.end())
            continue;
        conflict.said.push_back(source.cid);
        _say_line(sacn_conflict_line(report.universe, source));
    }
    // One crowd line per entry: later growth of the count changes the entry but is not announced
    // again.
    if (!conflict.crowd_said && conflict.count > kNamedSacnSources) {
        conflict.crowd_said = true;
        _say_line(sacn_crowd_line(report.universe, conflict.sources, conflict.count));
    }
    if (first || more)
        emit conflictsChanged();
}

// The log gets the line in any case, the MQTT event only when there is a link.
void ArtNetWatch::_say_line(const QString& line) {
    hub_->log(line, QStringLiteral("bad"));
    if (hub_->link != nullptr)
        hub_->link->publish_evt_type(QStringLiteral("artnet_conflict"), line);
}

void ArtNetWatch::_foreign(const ForeignDmx& dmx) {
    const auto [it, first] = conflicts_.try_emplace(dmx.universe);
    Conflict& conflict = it->second;
    const bool more = dmx.sources != conflict.sources;
    conflict.sources = dmx.sources;
    conflict.count = dmx.source_count;
    conflict.last = clock_();
    // Only the first report starts the timer. Those that follow within kGather just update the
    // entry, so _say() names all the sources gathered by then in one line.
    if (first) {
        // Copied out because dmx is gone by the time the timer fires.
        const std::int64_t universe = dmx.universe;
        QTimer::singleShot(kGather, this, [this, universe] { _say(universe); });
    }
    if (first || more)
        emit conflictsChanged();
}

void ArtNetWatch::_say(std::int64_t universe) {
    const auto it = conflicts_.find(universe);
    // The entry may have expired before the timer fired. If it expired and was made again, two
    // timers are pending for it, and "said" lets only one of them speak.
    if (it == conflicts_.end() || it->second.said)
        return;
    it->second.said = true;
    _say_line(conflict_line(universe, it->second.sources, it->second.count));
}

void ArtNetWatch::_unanswered(std::uint64_t count) {
    hub_->log(QStringLiteral("Art-Net: запросы ArtPoll приходят слишком часто — оставлено без "
                             "ответа: %1")
                  .arg(static_cast<qulonglong>(count)),
              QStringLiteral("bad"));
}

// Drops the universes that have had no report for kConflictQuiet. What was said about them goes
// with the entry.
void ArtNetWatch::expire() {
    const auto now = clock_();
    // Nothing is added between the two counts, so a changed sum means that at least one entry was
    // dropped, and one signal covers both maps.
    const auto before = conflicts_.size() + sacn_conflicts_.size();
    std::erase_if(conflicts_,
                  [&](const auto& entry) { return now - entry.second.last >= kConflictQuiet; });
    std::erase_if(sacn_conflicts_,
                  [&](const auto& entry) { return now - entry.second.last >= kConflictQuiet; });
    if (conflicts_.size() + sacn_conflicts_.size() != before)
        emit conflictsChanged();
}

}  // namespace tavrelo
