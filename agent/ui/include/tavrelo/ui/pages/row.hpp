#pragma once
#include <QHBoxLayout>
#include <QString>
#include <QWidget>
#include <initializer_list>
#include <string>

namespace tavrelo {

// The screens' row: a new horizontal layout holding the given widgets left
// to right and nothing else (no stretch, no spacing item of its own).
QHBoxLayout* _row(std::initializer_list<QWidget*> widgets);

// UTF-8 text of the agent's core as a Qt string.
inline QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// The body of a screen whose controls come with a later version: its title
// and one line saying so, so that the navigation never leads to a blank page.
void _pending_screen_body(QWidget* page, const QString& title);

}  // namespace tavrelo
