/*
 * Adds captioned rows to a form and uses the caption as the accessible name of inputs that have no
 * text of their own. One overload takes a single field, the other a layout holding several inputs.
 */
#include "tavrelo/ui/widgets/form_row.hpp"

#include <QAbstractButton>
#include <QFormLayout>
#include <QLabel>
#include <QLayout>
#include <QStringList>
#include <QWidget>

#include <vector>

#include "tavrelo/ui/widgets/plain_text.hpp"

namespace tavrelo {
namespace {

const QString kPartSeparator = QStringLiteral(" / ");

bool names_itself(const QWidget* widget) {
    return qobject_cast<const QLabel*>(widget) != nullptr ||
           qobject_cast<const QAbstractButton*>(widget) != nullptr;
}

void name_field(QWidget* field, const QString& name) {
    // A name set before the row was added is kept.
    if (!names_itself(field) && field->accessibleName().isEmpty())
        field->setAccessibleName(name);
}

}  // namespace

QLabel* add_form_row(QFormLayout* form, const QString& caption, QWidget* field) {
    QLabel* label = plain_label(caption);
    label->setBuddy(field);
    name_field(field, caption);
    form->addRow(label, field);
    return label;
}

QLabel* add_form_row(QFormLayout* form, const QString& caption, QLayout* fields) {
    std::vector<QWidget*> inputs;
    for (int i = 0; i < fields->count(); ++i) {
        // Spacers and nested layouts have no widget here, so inputs inside a nested layout are not
        // named.
        QWidget* widget = fields->itemAt(i)->widget();
        if (widget != nullptr && !names_itself(widget))
            inputs.push_back(widget);
    }
    QLabel* label = plain_label(caption);
    const QStringList parts = caption.split(kPartSeparator);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // A caption such as "Width / Height" over two inputs gives each its own part. If the
        // counts differ, each input gets the whole caption.
        const bool own_part = static_cast<std::size_t>(parts.size()) == inputs.size();
        name_field(inputs[i], own_part ? parts[static_cast<int>(i)] : caption);
    }
    // A label can have only one buddy, so the first input takes it.
    if (!inputs.empty())
        label->setBuddy(inputs.front());
    form->addRow(label, fields);
    return label;
}

}  // namespace tavrelo
