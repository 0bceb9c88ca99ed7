#include "tavrelo/ui/widgets/window_role.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace tavrelo {
namespace {

// Asked for each class of an object's hierarchy, most derived first, after
// Qt's own widgets (which know none of ours); answering for the most
// derived class only leaves every other widget as Qt makes it.
QAccessibleInterface* window_interface(const QString& class_name, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr || !widget->isWindow())
        return nullptr;
    const QMetaObject* own = widget->metaObject();
    if (class_name != QLatin1String(own->className()) ||
        own->superClass() != &QWidget::staticMetaObject)
        return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Window);
}

}  // namespace

void give_window_role(QWidget* window) {
    static const bool installed = [] {
        QAccessible::installFactory(window_interface);
        return true;
    }();
    (void)installed;
    window->setWindowFlag(Qt::Window, true);
}

}  // namespace tavrelo
