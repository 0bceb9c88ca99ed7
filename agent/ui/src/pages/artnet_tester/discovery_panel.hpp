#pragma once
// The Art-Net tester's discovery: "Найти узлы" and the list of nodes found,
// the polls (only while the operator looks at the tester, to this
// network's broadcast addresses and the node address), the listener's
// identity and the universes it watches for another controller, and a node
// picked from the list. The watch on the Art-Net port (ArtNetWatch) does
// the listening; this panel tells it what to do once a second.
#include <QObject>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tavrelo/artnet_out/stream.hpp"
#include "tavrelo/config/config.hpp"
#include "tavrelo/ui/app_state.hpp"
#include "tavrelo/ui/pages/artnet_watch.hpp"

class QPushButton;
class QTimer;
class QWidget;

namespace tavrelo {

class NodeList;

class DiscoveryPanel : public QObject {
    Q_OBJECT
  public:
    // The universes whose ArtDmx from another controller matters now.
    using Watched = std::function<std::vector<std::int64_t>()>;

    // `page` is the screen: polls go out only while it is in sight. The
    // button and the list are made in `parent` (the "Сеть" group).
    DiscoveryPanel(AppState* hub, Stream& stream, const config::Json& cfg, QWidget* page,
                   QWidget* parent, Watched watched);
    ~DiscoveryPanel() override;

    QPushButton* find_button() const { return find_button_; }
    NodeList* nodes_view() const { return nodes_view_; }
    ArtNetWatch& watch() { return *watch_; }
    const ArtNetWatch& watch() const { return *watch_; }

    // Listens on the Art-Net port (0: the system picks one, for tests).
    void listen(std::uint16_t port);
    bool listen_asked() const { return listen_asked_; }
    // "Найти узлы": polls at once, then every few seconds while the page is
    // in sight.
    void find_nodes();
    // Once a second, and when the page comes or goes: the identity and
    // universes the listener works with, the polls, the list's ages and the
    // end of a quiet conflict.
    void tick();
    void page_shown_or_hidden();

  signals:
    // The operator picked a node: its address and first output universe
    // (-1: none).
    void nodePicked(const QString& ip, int universe);
    // The nodes or the conflicts changed: the status record follows.
    void changed();

  private:
    void _update_polling();
    void _show_nodes();
    std::vector<std::string> _poll_targets() const;

    AppState* hub_;
    Stream& stream_;
    const config::Json& cfg_;
    QWidget* page_;
    Watched watched_;
    ArtNetWatch* watch_;
    bool listen_asked_ = false;
    bool discovering_ = false;
    bool polling_ = false;
    std::vector<std::string> poll_targets_;
    QPushButton* find_button_;
    NodeList* nodes_view_;
    QTimer* timer_;
};

}  // namespace tavrelo
