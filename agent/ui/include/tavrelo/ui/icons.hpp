#pragma once
#include <QIcon>
#include <QString>

namespace tavrelo {

// The application icon's path, or "" when there is none. Candidates, first
// that exists wins: the resource directory of an installed build
// ("../share/tavrelo-agent/icon.png" beside "bin", or a macOS bundle's
// "Resources"), then "res/icon.png" beside the executable (the build tree).
QString icon_path();
QString icon_path(const QString& executable_dir);

// The icon loaded from icon_path(), or an empty icon.
QIcon app_icon();

}  // namespace tavrelo
