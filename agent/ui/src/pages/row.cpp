/*
 * Lays widgets left to right in a new parentless layout the caller must place.
 */
#include "tavrelo/ui/pages/row.hpp"

namespace tavrelo {

QHBoxLayout* _row(std::initializer_list<QWidget*> widgets) {
    auto* row = new QHBoxLayout;
    for (QWidget* widget : widgets)
        row->addWidget(widget);
    return row;
}

}  // namespace tavrelo
