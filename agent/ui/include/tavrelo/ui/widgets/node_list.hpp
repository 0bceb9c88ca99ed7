#pragma once
// The Art-Net nodes found on the network, one row each: IP, short name,
// long name, the universes of their output ports and the time since their
// last reply ("потерян" once they have been silent for kLostAfter; a node
// is never dropped from the list). A double click or Enter on a row picks
// the node.
#include <QTreeWidget>

#include <chrono>
#include <vector>

#include "tavrelo/artnet_out/node_listener.hpp"

namespace tavrelo {

class NodeList : public QTreeWidget {
    Q_OBJECT
  public:
    static constexpr std::chrono::seconds kLostAfter{10};

    explicit NodeList(QWidget* parent = nullptr);

    // Shows `nodes` as of `now`, ordered by address.
    void show_nodes(std::vector<DiscoveredNode> nodes, std::chrono::steady_clock::time_point now);

  signals:
    // The node's IP and its first output universe (-1: it has none).
    void nodePicked(const QString& ip, int universe);
};

// The row texts of `node` as of `now`, in column order.
QStringList node_row(const DiscoveredNode& node, std::chrono::steady_clock::time_point now);

}  // namespace tavrelo
