#pragma once
#include <QHBoxLayout>
#include <QWidget>
#include <initializer_list>

namespace tavrelo {

// The screens' row: a new horizontal layout holding the given widgets left
// to right and nothing else (no stretch, no spacing item of its own).
QHBoxLayout* _row(std::initializer_list<QWidget*> widgets);

}  // namespace tavrelo
