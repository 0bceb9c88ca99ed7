#include "tavrelo/ui/widgets/status_card.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include "tavrelo/ui/widgets/plain_text.hpp"
#include "tavrelo/ui/widgets/status_rows.hpp"

namespace tavrelo {

StatusCard::StatusCard(const QString& title, QWidget* parent)
    : QGroupBox(title, parent), layout_(new QVBoxLayout(this)) {
    // The cards share a row of the screen, so each is as tall as the one
    // with most rows; without this a card with fewer rows spread them
    // over that height instead of keeping them at the top.
    layout_->addStretch(1);
}

void StatusCard::set_state(bool ok) {
    setStyleSheet(QString::fromStdString(status::title_style(ok)));
}

void StatusCard::set_row(const std::string& key, const std::string& value) {
    QLabel*& label = rows_[key];
    if (label == nullptr) {
        label = plain_label(this);
        label->setObjectName(QString::fromStdString("row_" + key));
        // A service detail can be a few hundred characters in one line:
        // unwrapped it widened the card and pushed the other two cards
        // and the quick actions out of the window.
        label->setWordWrap(true);
        layout_->insertWidget(layout_->count() - 1, label);  // above the stretch
    }
    label->setText(outside_text(status::row_text(key, value)));
}

void StatusCard::remove_row(const std::string& key) {
    const auto it = rows_.find(key);
    if (it == rows_.end())
        return;
    delete it->second;
    rows_.erase(it);
}

QString StatusCard::row(const std::string& key) const {
    const auto it = rows_.find(key);
    return it == rows_.end() ? QString() : it->second->text();
}

}  // namespace tavrelo
