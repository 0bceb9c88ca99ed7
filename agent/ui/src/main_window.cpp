#include "tavrelo/ui/main_window.hpp"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include "tavrelo/mqtt_link/mqtt_link.hpp"
#include "tavrelo/ui/icons.hpp"
#include "tavrelo/ui/pages/placeholder_page.hpp"

namespace tavrelo {
namespace {

constexpr int kNavigationWidth = 190;
constexpr QSize kInitialSize(980, 640);

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// Daily-log handler: a line that cannot be written is lost, the agent goes on.
void write_daily_log(const QString& text, const QString& tag) {
    try {
        config::log((tag + QStringLiteral(": ") + text).toStdString(), "info");
    } catch (const std::exception&) {
    }
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(qs(std::string(config::APP_NAME) + " v" + config::APP_VERSION));
    resize(kInitialSize);
    cfg_ = config::load();
    hub_ = new AppState(this);
    // The one MQTT link, on the hub before any screen is built, so that the
    // Service screen finds it there.
    link_ = new MqttLink(hub_, this);
    hub_->link = link_;

    auto* central = new QWidget(this);
    auto* row = new QHBoxLayout(central);
    row->addWidget(_build_navigation());
    _build_screens();
    for (int i = 0; i < static_cast<int>(nav_buttons_.size()); ++i) {
        connect(nav_buttons_[static_cast<std::size_t>(i)], &QPushButton::clicked, this,
                [this, i] { _select(i); });
    }
    _select(0);
    row->addWidget(stack_, 1);
    setCentralWidget(central);

    _build_status_bar();
    _subscribe_status_bar();
    connect(hub_, &AppState::logLine, this, &write_daily_log);
    _build_tray();
    hub_->log(QStringLiteral("агент запущен"), QStringLiteral("ok"));
}

QWidget* MainWindow::_build_navigation() {
    auto* column = new QWidget(this);
    auto* layout = new QVBoxLayout(column);
    for (const NavEntry& entry : NAV) {
        auto* button = new QPushButton(QString::fromUtf8(entry.title), column);
        button->setCheckable(true);
        button->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(button);
        nav_buttons_.push_back(button);
    }
    layout->addStretch(1);
    auto* version =
        new QLabel(QStringLiteral("v") + QString::fromUtf8(config::APP_VERSION), column);
    version->setAlignment(Qt::AlignCenter);
    layout->addWidget(version);
    column->setFixedWidth(kNavigationWidth);
    return column;
}

void MainWindow::_build_screens() {
    stack_ = new QStackedWidget(this);
    page_spectrometer_ = new PageSpectrometer(hub_, cfg_);
    page_artnet_ = new PageArtNet(hub_, cfg_);
    stack_->addWidget(new PageStatus(hub_));
    stack_->addWidget(page_spectrometer_);
    stack_->addWidget(page_artnet_);
    stack_->addWidget(new PageService(hub_, cfg_));
    stack_->addWidget(new PageSettings(hub_, cfg_));
}

void MainWindow::_select(int index) {
    for (std::size_t i = 0; i < nav_buttons_.size(); ++i) {
        nav_buttons_[i]->setChecked(static_cast<int>(i) == index);
    }
    stack_->setCurrentIndex(index);
}

void MainWindow::_dot(QLabel* label, bool ok, const QString& text) {
    label->setText((ok ? QStringLiteral("🟢 ") : QStringLiteral("🔴 ")) + text);
}

void MainWindow::_build_status_bar() {
    service_label_ = new QLabel(QStringLiteral("● сервис"));
    spectrometer_label_ = new QLabel(QStringLiteral("● спектрометр"));
    artnet_label_ = new QLabel(QStringLiteral("● Art-Net: только ручные отправки"));
    link_label_ = new QLabel(QStringLiteral("● площадка"));
    for (QLabel* label : {service_label_, spectrometer_label_, artnet_label_, link_label_}) {
        statusBar()->addWidget(label);
    }
    statusBar()->addPermanentWidget(
        new QLabel(QStringLiteral("HPCS-330Pro · Art-Net 4 · MQTT TLS")));
}

void MainWindow::_subscribe_status_bar() {
    connect(link_, &MqttLink::statusChanged, this, [this](const Record& record) {
        if (record_flag(record, "connected")) {
            _dot(link_label_, true, QStringLiteral("площадка: связь"));
        } else {
            _dot(link_label_, false, QStringLiteral("площадка: нет связи"));
        }
    });
    connect(hub_, &AppState::serviceChanged, this, [this](const Record& record) {
        _dot(service_label_, record_flag(record, "connected"), QStringLiteral("сервис"));
    });
    connect(hub_, &AppState::spectrometerChanged, this, [this](const Record& record) {
        const auto event = record.is_object() ? record.find("event") : record.end();
        if (record.is_object() && event != record.end() && *event == "measured")
            return;
        _dot(spectrometer_label_, record_flag(record, "connected"), QStringLiteral("спектрометр"));
    });
    connect(hub_, &AppState::artnetChanged, this, [this](const Record& record) {
        const auto flow = record.is_object() ? record.find("flow") : record.end();
        const QString flow_text = record.is_object() && flow != record.end() && flow->is_string()
                                      ? qs(flow->get<std::string>())
                                      : QString();
        _dot(artnet_label_, record_flag(record, "running"),
             QStringLiteral("Art-Net: ") + flow_text);
    });
}

void MainWindow::_build_tray() {
    const QIcon found = app_icon();
    const QIcon icon = found.isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon) : found;
    tray_ = new QSystemTrayIcon(icon, this);
    auto* menu = new QMenu(this);
    connect(menu->addAction(QStringLiteral("Показать окно")), &QAction::triggered, this,
            &QWidget::showNormal);
    connect(menu->addAction(QStringLiteral("Blackout")), &QAction::triggered, hub_,
            &AppState::blackoutRequested);
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Выход")), &QAction::triggered, this,
            &MainWindow::_really_quit);
    tray_->setContextMenu(menu);
    tray_->setToolTip(QString::fromUtf8(config::APP_NAME));
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::DoubleClick)
                    showNormal();
            });
    tray_->show();
}

bool MainWindow::closes_to_tray() const {
    // QSystemTrayIcon reports itself visible after show() even where no
    // tray host exists; only an available tray can bring the window back.
    return config::get_bool(cfg_, "app", "minimize_to_tray") && tray_ != nullptr &&
           tray_->isVisible() && QSystemTrayIcon::isSystemTrayAvailable() && !quitting_;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (closes_to_tray()) {
        hide();
        event->ignore();
        hub_->log(QStringLiteral("окно свернуто в трей (выход — через меню трея)"),
                  QStringLiteral("info"));
        return;
    }
    event->accept();
}

void MainWindow::_really_quit() {
    quitting_ = true;
    close();
}

}  // namespace tavrelo
