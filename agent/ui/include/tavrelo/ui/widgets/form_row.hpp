#pragma once
// Form rows whose captions name their fields for screen readers.
//
// A caption made with plain_label() and added with QFormLayout::addRow
// (QWidget*, QWidget*) is only a label beside the field: unlike the
// addRow(QString, ...) overload, nothing makes it the field's buddy, and a
// screen reader announced "text field" with no name. Every captioned row of
// the window goes through add_form_row(), which keeps the caption plain
// text and makes it the field's buddy (the "labelled by" relation); an
// input field without a name of its own also takes the caption as its
// accessible name, since some fields (a combo box) name themselves by
// their current text otherwise.
#include <QString>

class QFormLayout;
class QLabel;
class QLayout;
class QWidget;

namespace tavrelo {

// One field. A value shown in a label keeps its text as its name; only the
// relation says which caption it belongs to.
QLabel* add_form_row(QFormLayout* form, const QString& caption, QWidget* field);
// Several widgets in one row (a layout made with _row()): the first input
// field is the caption's buddy. When the caption has one part per input
// field, separated by " / " ("Порт / Universe"), each field is named by
// its part; otherwise each by the whole caption. Buttons name themselves.
QLabel* add_form_row(QFormLayout* form, const QString& caption, QLayout* fields);

}  // namespace tavrelo
