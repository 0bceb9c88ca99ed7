#pragma once
// A window of its own built on a plain QWidget (Qt::Window) has no role of
// a window on the accessibility bus: Qt gives a QWidget the role "client",
// which AT-SPI shows as "filler", and a screen reader does not announce it
// as a window. Such windows call give_window_role() in their constructor;
// it teaches Qt once per process that a top-level widget of a class made
// directly on QWidget is a window.
class QWidget;

namespace tavrelo {

void give_window_role(QWidget* window);

}  // namespace tavrelo
