#include "tavrelo/ui/config_save.hpp"

#include <exception>

namespace tavrelo {

bool save_config(AppState* hub, const config::Json& cfg) {
    QString error;
    try {
        config::save(cfg);
        return true;
    } catch (const std::exception& e) {
        error = QString::fromStdString(e.what());
    } catch (...) {
        error = QStringLiteral("неизвестная ошибка");
    }
    hub->log(QStringLiteral("настройки не сохранены: ") + error, QStringLiteral("bad"));
    return false;
}

}  // namespace tavrelo
