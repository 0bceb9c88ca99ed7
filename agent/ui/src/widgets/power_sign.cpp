#include "tavrelo/ui/widgets/power_sign.hpp"

#include <QByteArray>
#include <QFont>
#include <QFontDatabase>
#include <QStringList>
#include <QWidget>

namespace tavrelo {
namespace {

constexpr unsigned char kFont[] = {
#include "power_sign_font.inc"
};

// The family the font was registered under; registered once per process.
const QString& power_family() {
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFontFromData(
            QByteArray(reinterpret_cast<const char*>(kFont), sizeof kFont));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString() : families.first();
    }();
    return family;
}

}  // namespace

QFont with_power_sign(const QFont& font) {
    QFont out = font;
    const QString& family = power_family();
    if (family.isEmpty())
        return out;  // the sign shows as the desktop can, as before
    QStringList families = font.families();
    if (families.isEmpty())
        families << font.family();
    if (!families.contains(family))
        families << family;
    out.setFamilies(families);
    return out;
}

void show_power_sign(QWidget* widget) {
    widget->setFont(with_power_sign(widget->font()));
}

}  // namespace tavrelo
