/*
 * Finds the application's icon by trying a short list of places relative to the executable's
 * folder; the first regular file wins, and with none found the path is empty and the icon null.
 */
#include "tavrelo/ui/icons.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace tavrelo {

QString icon_path(const QString& executable_dir) {
    const QDir dir(executable_dir);
    const QString candidates[] = {
        dir.filePath(QStringLiteral("../share/tavrelo-agent/icon.png")),
#ifdef Q_OS_MACOS
        dir.filePath(QStringLiteral("../Resources/icon.png")),
#endif
        dir.filePath(QStringLiteral("res/icon.png")),
    };
    for (const QString& candidate : candidates) {
        if (QFileInfo(candidate).isFile())
            return QDir::cleanPath(candidate);
    }
    return {};
}

QString icon_path() {
    // applicationDirPath() needs a live application object, so a call before one exists gets an
    // empty path.
    if (QCoreApplication::instance() == nullptr)
        return {};
    return icon_path(QCoreApplication::applicationDirPath());
}

QIcon app_icon() {
    const QString path = icon_path();
    return path.isEmpty() ? QIcon() : QIcon(path);
}

}  // namespace tavrelo
