#include "tavrelo/handover.hpp"

#include <QCoreApplication>
#include <QMetaObject>

#include <memory>
#include <mutex>

namespace tavrelo::handover_detail {
namespace {

// The delivery point: a QObject on the UI thread. Workers post to it under
// the mutex; when the application object goes, the point is cleared under
// the same mutex, so no worker ever posts to a destroyed object.
struct Gate {
    std::mutex mutex;
    QObject* point = nullptr;
};

Gate& gate() {
    // Never destroyed: a worker may still finish while static objects are
    // being torn down at exit.
    static Gate* const instance = new Gate;
    return *instance;
}

}  // namespace

void ensure_ui_gate() {
    Gate& g = gate();
    std::lock_guard lock(g.mutex);
    if (g.point != nullptr || QCoreApplication::instance() == nullptr)
        return;
    g.point = new QObject(QCoreApplication::instance());
    QObject::connect(g.point, &QObject::destroyed, [] {
        Gate& closing = gate();
        std::lock_guard closing_lock(closing.mutex);
        closing.point = nullptr;
    });
}

void post_to_ui(std::function<void()> deliver) {
    Gate& g = gate();
    std::lock_guard lock(g.mutex);
    if (g.point == nullptr)
        return;  // the application is ending: nobody waits for this
    QMetaObject::invokeMethod(g.point, std::move(deliver), Qt::QueuedConnection);
}

}  // namespace tavrelo::handover_detail
