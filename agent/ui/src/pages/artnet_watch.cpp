#include "tavrelo/ui/pages/artnet_watch.hpp"

#include <QMetaObject>

#include <artnet/error.hpp>

#include "tavrelo/mqtt_link/mqtt_link.hpp"
#include "tavrelo/ui/pages/row.hpp"
#include "tavrelo/ui/widgets/plain_text.hpp"

namespace tavrelo {

ArtNetWatch::ArtNetWatch(AppState* hub, QObject* parent) : QObject(parent), hub_(hub) {}

ArtNetWatch::~ArtNetWatch() {
    listener_.reset();
}

void ArtNetWatch::listen(std::uint16_t port) {
    listener_.reset();
    NodeListener::Handlers handlers;
    // Both run on the listener's thread; the watch takes them on its own.
    handlers.nodes_changed = [this] {
        QMetaObject::invokeMethod(
            this, [this] { emit nodesChanged(); }, Qt::QueuedConnection);
    };
    handlers.foreign_dmx = [this](const ForeignDmx& dmx) {
        QMetaObject::invokeMethod(
            this, [this, dmx] { _foreign(dmx); }, Qt::QueuedConnection);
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

std::vector<std::string> ArtNetWatch::conflicts() const {
    std::vector<std::string> sources;
    for (const auto& [ip, conflict] : conflicts_)
        sources.push_back(ip);
    return sources;
}

void ArtNetWatch::_foreign(const ForeignDmx& dmx) {
    const auto [it, first] = conflicts_.try_emplace(dmx.ip);
    it->second.universe = dmx.universe;
    it->second.last = clock_();
    if (!first)
        return;
    const QString line = QStringLiteral("Art-Net: другой контроллер шлёт в universe %1: %2")
                             .arg(dmx.universe)
                             .arg(qs(dmx.ip));
    hub_->log(line, QStringLiteral("bad"));
    if (hub_->link != nullptr)
        hub_->link->publish_evt_type(QStringLiteral("artnet_conflict"), line);
    emit conflictsChanged();
}

void ArtNetWatch::expire() {
    const auto now = clock_();
    const auto before = conflicts_.size();
    std::erase_if(conflicts_,
                  [&](const auto& entry) { return now - entry.second.last >= kConflictQuiet; });
    if (conflicts_.size() != before)
        emit conflictsChanged();
}

}  // namespace tavrelo
