/*
 * Ties the search button and the node list to the watch on the Art-Net port. A one-second timer
 * runs tick(), which hands the watch the current universes and, once the port is available, the
 * identity and poll targets. The first successful find_nodes() sets discovering_ for good; from
 * then on the page's visibility decides whether polls go out and the list is redrawn.
 */
#include "discovery_panel.hpp"

#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <algorithm>

#include "artnet_record.hpp"
#include "tavrelo/ui/pages/row.hpp"
#include "tavrelo/ui/widgets/node_list.hpp"

namespace tavrelo {
namespace {

// The node list's ages and the end of a quiet conflict need no more.
constexpr int kTickMs = 1000;

}  // namespace

// The watch gets no parent because the destructor deletes it by hand, while the button and the
// list belong to `parent`. Hub, stream and config are kept by pointer or reference, so they must
// outlive the panel.
DiscoveryPanel::DiscoveryPanel(AppState* hub, Stream& stream, const config::Json& cfg,
                               QWidget* page, QWidget* parent, Watched watched)
    : QObject(parent),
      hub_(hub),
      stream_(stream),
      cfg_(cfg),
      page_(page),
      watched_(std::move(watched)),
      watch_(new ArtNetWatch(hub, nullptr)),
      find_button_(new QPushButton(QStringLiteral("Найти узлы"), parent)),
      nodes_view_(new NodeList(parent)),
      timer_(new QTimer(this)) {
    find_button_->setObjectName(QStringLiteral("find_nodes"));
    // Shown once the operator has asked for it: until then the group looks
    // as it always has.
    nodes_view_->hide();
    timer_->setInterval(kTickMs);
    connect(timer_, &QTimer::timeout, this, &DiscoveryPanel::tick);
    connect(find_button_, &QPushButton::clicked, this, &DiscoveryPanel::find_nodes);
    connect(nodes_view_, &NodeList::nodePicked, this, &DiscoveryPanel::nodePicked);
    // The list is redrawn before changed() goes out.
    connect(watch_, &ArtNetWatch::nodesChanged, this, [this] {
        _show_nodes();
        emit changed();
    });
    connect(watch_, &ArtNetWatch::conflictsChanged, this, &DiscoveryPanel::changed);
    timer_->start();
}

// The listener's thread ends before the stream it asks for its port.
DiscoveryPanel::~DiscoveryPanel() {
    delete watch_;
}

void DiscoveryPanel::listen(std::uint16_t port) {
    listen_asked_ = true;
    watch_->listen(port);
    if (!watch_->available()) {
        find_button_->setEnabled(false);
        find_button_->setToolTip(QStringLiteral("порт Art-Net занят другой программой"));
        return;
    }
    // Passed as a function, so the stream's port is read when the listener asks for it and not
    // fixed at this moment.
    watch_->listener()->set_own_ports(
        [stream = &stream_] { return std::vector<std::uint16_t>{stream->local_port()}; });
    // Sets the identity and the universes now, without waiting up to a second for the timer.
    tick();
}

void DiscoveryPanel::find_nodes() {
    if (!watch_->available())
        return;
    discovering_ = true;
    nodes_view_->show();
    const std::vector<std::string> targets = _poll_targets();
    QStringList shown;
    for (const std::string& target : targets)
        shown << qs(target);
    hub_->log(
        targets.empty()
            ? QStringLiteral("Art-Net: поиск узлов — некуда отправить запрос: нет сети с "
                             "широковещательным адресом, адрес узла не задан")
            : QStringLiteral("Art-Net: поиск узлов (%1)").arg(shown.join(QStringLiteral(", "))),
        targets.empty() ? QStringLiteral("bad") : QStringLiteral("info"));
    // At once, whatever was polled before.
    polling_ = page_->isVisible();
    // Remembering what was sent keeps the next _update_polling() from sending the same settings
    // again.
    poll_targets_ = targets;
    watch_->listener()->set_polling(polling_, targets);
    _show_nodes();
}

void DiscoveryPanel::page_shown_or_hidden() {
    _update_polling();
    _show_nodes();
}

void DiscoveryPanel::_update_polling() {
    if (!watch_->available())
        return;
    // Polls go out only while the operator looks at the tester.
    const bool on = discovering_ && page_->isVisible();
    std::vector<std::string> targets = on ? _poll_targets() : std::vector<std::string>{};
    // Compares the targets too, so a changed node address or broadcast list reaches the listener
    // while polling stays on.
    if (on == polling_ && targets == poll_targets_)
        return;
    polling_ = on;
    poll_targets_ = std::move(targets);
    watch_->listener()->set_polling(polling_, poll_targets_);
}

std::vector<std::string> DiscoveryPanel::_poll_targets() const {
    std::vector<std::string> targets = directed_broadcasts();
    const std::string host = stream_.host();
    // The node address joins the broadcasts only if it is a unicast target not yet listed, so no
    // address is added twice.
    if (is_unicast_target(host) && std::find(targets.begin(), targets.end(), host) == targets.end())
        targets.push_back(host);
    return targets;
}

void DiscoveryPanel::tick() {
    watch_->expire();
    // Expiry and the watched universes are handled even without the port; the steps after the
    // check need the listener.
    watch_->set_watched(watched_());
    if (!watch_->available())
        return;
    const auto [short_name, long_name] = artnet_record::identity(cfg_);
    watch_->listener()->set_identity(short_name, long_name);
    _update_polling();
    _show_nodes();
}

void DiscoveryPanel::_show_nodes() {
    if (discovering_ && page_->isVisible())
        nodes_view_->show_nodes(watch_->nodes(), watch_->now());
}

}  // namespace tavrelo
