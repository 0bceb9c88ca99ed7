#include "tavrelo/ui/pages/row.hpp"

#include <QLabel>
#include <QVBoxLayout>

namespace tavrelo {

QHBoxLayout* _row(std::initializer_list<QWidget*> widgets) {
    auto* row = new QHBoxLayout;
    for (QWidget* widget : widgets)
        row->addWidget(widget);
    return row;
}

void _pending_screen_body(QWidget* page, const QString& title) {
    auto* layout = new QVBoxLayout(page);
    auto* heading = new QLabel(title, page);
    heading->setObjectName(QStringLiteral("heading"));
    heading->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 600;"));
    layout->addWidget(heading);
    layout->addWidget(
        new QLabel(QStringLiteral("Экран появится в следующей версии агента."), page));
    layout->addStretch(1);
}

}  // namespace tavrelo
