#pragma once
// Text from outside the program (a device's name, a service's answer, a
// broker's message, a remote command, a file) is shown as the characters
// that arrived, never as markup: a label or tooltip that guesses its format
// takes "<b>XYZ</b>" as bold text, and rich text can pull local images, show
// links and blow up a layout.
//
// Every label of the window is made with plain_label(), so no label
// guesses. Tooltips and message boxes have
// no plain mode of their own: their text goes through plain_tooltip() or
// plain_message().
#include <string>

#include <QString>

class QLabel;
class QMessageBox;
class QWidget;

namespace tavrelo {

// Control characters shown as visible escapes, as the daily log does with
// CR and LF: "\n", "\r", "\t" and "\xNN" for the other C0 controls and DEL,
// "\u{NNNN}" for the C1 controls and the bidirectional overrides that
// reorder what follows them. With `keep_line_breaks` a LF stays a line
// break (for a label that may span lines).
QString visible_controls(const QString& text, bool keep_line_breaks = false);
// UTF-8 text from outside, ready for one line of a label or the journal.
QString outside_text(const std::string& utf8);

// A label that never interprets its text (Qt::PlainText).
QLabel* plain_label(const QString& text, QWidget* parent = nullptr);
QLabel* plain_label(QWidget* parent = nullptr);

// Tooltip text that shows `text` literally: escaped and wrapped, as Qt takes
// any tooltip that looks like markup as rich text.
QString plain_tooltip(const QString& text);

}  // namespace tavrelo
