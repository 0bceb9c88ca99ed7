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

}  // namespace tavrelo
