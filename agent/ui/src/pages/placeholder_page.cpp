/*
 * Builds pages that show only a heading and a line saying the screen will come in a later version
 * of the agent. The page constructors pass a fixed title to PlaceholderPage, which lays the text
 * out, and store the hub, and where given the configuration, without connecting to either.
 */
#include "tavrelo/ui/pages/placeholder_page.hpp"

#include <QLabel>
#include <QVBoxLayout>

namespace tavrelo {

PlaceholderPage::PlaceholderPage(const QString& title, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(title, this);
    heading->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 600;"));
    layout->addWidget(heading);
    layout->addWidget(
        new QLabel(QStringLiteral("Экран появится в следующей версии агента."), this));
    // The stretch takes the spare height, so both labels stay at the top.
    layout->addStretch(1);
}

PageStatus::PageStatus(AppState* hub, QWidget* parent)
    : PlaceholderPage(QStringLiteral("Статус"), parent), hub_(hub) {}

PageSpectrometer::PageSpectrometer(AppState* hub, config::Json& cfg, QWidget* parent)
    : PlaceholderPage(QStringLiteral("Спектрометр"), parent), hub_(hub), cfg_(cfg) {}

PageArtNet::PageArtNet(AppState* hub, config::Json& cfg, QWidget* parent)
    : PlaceholderPage(QStringLiteral("Art-Net тестер"), parent), hub_(hub), cfg_(cfg) {}

PageService::PageService(AppState* hub, config::Json& cfg, QWidget* parent)
    : PlaceholderPage(QStringLiteral("Сервис"), parent), hub_(hub), cfg_(cfg) {}

PageSettings::PageSettings(AppState* hub, config::Json& cfg, QWidget* parent)
    : PlaceholderPage(QStringLiteral("Настройки"), parent), hub_(hub), cfg_(cfg) {}

}  // namespace tavrelo
