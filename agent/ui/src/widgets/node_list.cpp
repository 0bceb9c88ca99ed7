/*
 * Lists discovered network nodes with their address, names, output universes and the age of their
 * last reply. show_nodes takes the whole current set and the time to measure ages from, sorts it
 * and rewrites the existing rows in place. node_row builds the texts of one row. Activating a row
 * emits nodePicked with the address and the first universe, which show_nodes stored on the item
 * beforehand.
 */
#include "tavrelo/ui/widgets/node_list.hpp"

#include <QHeaderView>

#include <arpa/inet.h>
#include <algorithm>

namespace tavrelo {
namespace {

constexpr int kMaxHeight = 140;
constexpr int kUniverseRole = Qt::UserRole;

std::uint32_t host_order(const std::string& ip) {
    // Starts at zero, so an address that cannot be parsed sorts as 0.0.0.0.
    in_addr address{};
    ::inet_pton(AF_INET, ip.c_str(), &address);
    return ntohl(address.s_addr);
}

}  // namespace

// The texts must stay in the order of the header labels set in the constructor; show_nodes uses
// their position as the column number.
QStringList node_row(const DiscoveredNode& node, std::chrono::steady_clock::time_point now) {
    QStringList universes;
    for (const std::int64_t universe : node.reply.output_universes())
        universes << QString::number(universe);
    const auto silent = std::chrono::duration_cast<std::chrono::seconds>(now - node.last_reply);
    // A reply stamped later than now would give a negative age, so it is shown as 0. Whole seconds
    // are cut, not rounded: 2.9 s reads as 2.
    const qlonglong seconds = std::max<qlonglong>(0, silent.count());
    const QString last = silent >= NodeList::kLostAfter
                             ? QStringLiteral("потерян (%1 с)").arg(seconds)
                             : QStringLiteral("%1 с назад").arg(seconds);
    return {QString::fromStdString(node.ip), QString::fromStdString(node.reply.short_name),
            QString::fromStdString(node.reply.long_name),
            universes.isEmpty() ? QStringLiteral("—") : universes.join(QStringLiteral(", ")), last};
}

NodeList::NodeList(QWidget* parent) : QTreeWidget(parent) {
    setObjectName(QStringLiteral("nodes"));
    setHeaderLabels({QStringLiteral("IP"), QStringLiteral("Имя"), QStringLiteral("Полное имя"),
                     QStringLiteral("Universe"), QStringLiteral("Ответ")});
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setMaximumHeight(kMaxHeight);
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    setToolTip(QStringLiteral("двойной щелчок — взять адрес и universe узла"));
    connect(this, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        // Column 0 holds the address as text. The universe is -1 when the node reported no
        // outputs, so receivers must handle that value.
        emit nodePicked(item->text(0), item->data(0, kUniverseRole).toInt());
    });
}

void NodeList::show_nodes(std::vector<DiscoveredNode> nodes,
                          std::chrono::steady_clock::time_point now) {
    // Entries sharing an address are ordered by bind index. A fixed order matters because rows are
    // matched to nodes by position, whatever order the caller passes.
    std::sort(nodes.begin(), nodes.end(), [](const DiscoveredNode& a, const DiscoveredNode& b) {
        const auto ka = std::make_pair(host_order(a.ip), a.reply.bind_index);
        const auto kb = std::make_pair(host_order(b.ip), b.reply.bind_index);
        return ka < kb;
    });
    // Rows are updated in place, so that a selection survives the refresh.
    // The columns are sized to their contents once, after the whole update:
    // sized on every changed cell, 256 nodes whose ages all move each second
    // measured every row's text again per cell and held the window for
    // about a second.
    header()->setSectionResizeMode(QHeaderView::Interactive);
    // Surplus rows go from the end, so the remaining ones keep their positions. takeTopLevelItem
    // gives up ownership of the item, hence the delete.
    while (topLevelItemCount() > static_cast<int>(nodes.size()))
        delete takeTopLevelItem(topLevelItemCount() - 1);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        QTreeWidgetItem* item = topLevelItem(static_cast<int>(i));
        // Constructing the item with the list as parent appends it, which puts it at index i
        // because the earlier rows already exist.
        if (item == nullptr)
            item = new QTreeWidgetItem(this);
        const QStringList texts = node_row(nodes[i], now);
        for (int column = 0; column < texts.size(); ++column) {
            // Unchanged cells are left alone, which avoids change notices and repaints; on a
            // typical refresh only the age differs.
            if (item->text(column) != texts[column])
                item->setText(column, texts[column]);
        }
        const auto universes = nodes[i].reply.output_universes();
        // Refreshed on each pass, since the row may now stand for another node or the node's
        // outputs may have changed.
        item->setData(0, kUniverseRole,
                      universes.empty() ? -1 : static_cast<int>(universes.front()));
    }
    // Going back to this mode sizes the columns to the finished contents.
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
}

}  // namespace tavrelo
