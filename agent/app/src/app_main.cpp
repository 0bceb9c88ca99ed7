#include <QApplication>

#include "tavrelo/app/startup.hpp"
#include "tavrelo/config/config.hpp"
#include "tavrelo/ui/icons.hpp"
#include "tavrelo/ui/main_window.hpp"

namespace tavrelo::app {

int app_main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(config::APP_NAME));
    QApplication::setOrganizationName(QStringLiteral("TAVRELO"));
    const QIcon icon = app_icon();
    if (!icon.isNull())
        QApplication::setWindowIcon(icon);
    MainWindow window;
    window.show();
    return QApplication::exec();
}

bool wants_selftest(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--selftest")
            return true;
    }
    return false;
}

}  // namespace tavrelo::app
