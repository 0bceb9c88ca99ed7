/*
 * Builds the settings screen: the stored application options, the configuration and log paths, and
 * a self-check on demand. Checkboxes take their state from the configuration while the page is
 * built; later toggles go through _set, which saves the value and logs it once saved. The
 * self-check gathers its rows in the background and shows them in a message box, with
 * selfcheck_running_ keeping a second run out. selfcheck_rows needs only the service address and
 * no widget, which is what lets it run there.
 */
#include "tavrelo/ui/pages/page_settings.hpp"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>

#include "hpcs330pro/self_check.hpp"
#include "service_check/service_check.hpp"
#include "tavrelo/handover.hpp"
#include "tavrelo/spectrometer_dev/port_list.hpp"
#include "tavrelo/ui/config_save.hpp"
#include "tavrelo/ui/pages/row.hpp"
#include "tavrelo/ui/widgets/form_row.hpp"
#include "tavrelo/ui/widgets/plain_text.hpp"

namespace tavrelo {
namespace {

// The key names the value in the "app" section and also ends the checkbox's object name. Both
// pointers must outlive the page, as the literals in kOptions do, because options_ and the toggle
// handlers keep the key pointer without copying its text.
struct Option {
    const char* key;
    const char* text;
};

// In the order of the "Приложение" group.
constexpr Option kOptions[] = {
    {"minimize_to_tray", "Сворачивать в трей вместо выхода"},
    {"follow_system_theme", "Следовать системной теме"},
    {"autoconnect_service", "Автоподключение к сервису при запуске"},
};

QString path_text(const std::filesystem::path& path) {
    return outside_text(path.string());
}

QString driver_row() {
    // The driver check reports failure by throwing; catching it here turns it into a row, so the
    // remaining rows are still produced.
    try {
        hpcs::self_check();
        return QStringLiteral("драйвер HPCS-330Pro: импортируется (ok)");
    } catch (const std::exception& e) {
        return QStringLiteral("драйвер HPCS-330Pro: недоступен (%1)").arg(qs(e.what()));
    }
}

// The real ports only: the simulated device is always offered, so with it
// the row could never say "нет".
QString ports_row() {
    QStringList names;
    for (const std::string& port : list_ports()) {
        if (!is_fake_entry(port))
            names << qs(port);
    }
    // With only the simulated device listed, names is empty and the row reads «порты: нет»; with
    // COM3 and COM4 it reads «порты: COM3, COM4».
    return QStringLiteral("порты: ") +
           (names.isEmpty() ? QStringLiteral("нет") : names.join(QStringLiteral(", ")));
}

}  // namespace

QStringList selfcheck_rows(const std::string& address) {
    // Waits for the status page or its time-out, so a caller on the UI thread should go through a
    // worker, as _selfcheck does.
    const CheckResult service = check_status_page(address);
    return {
        QStringLiteral("каталог агента: ") + path_text(config::HOME()),
        QStringLiteral("конфигурация: читается"),
        driver_row(),
        ports_row(),
        QStringLiteral("сервис %1: %2")
            .arg(qs(address), service.ok ? QStringLiteral("ok") : qs(service.detail)),
    };
}

PageSettings::PageSettings(AppState* hub, config::Json& cfg, QWidget* parent)
    : QWidget(parent), hub_(hub), cfg_(cfg) {
    setObjectName(QStringLiteral("page_settings"));
    auto* layout = new QVBoxLayout(this);
    QGroupBox* options = _build_options();
    QGroupBox* data_group = _build_data();
    layout->addLayout(_row({options, data_group}));
    layout->addStretch(1);
    auto* version = plain_label(QStringLiteral("%1 v%2").arg(QString::fromUtf8(config::APP_NAME),
                                                           QString::fromUtf8(config::APP_VERSION)),
                               this);
    version->setObjectName(QStringLiteral("version"));
    layout->addWidget(version);

    // Connected only now, after the stored states are set: building the
    // screen neither saves nor logs.
    for (const auto& [key, box] : options_) {
        // The init-capture copies the key because a lambda cannot capture a structured binding
        // directly before C++20. What is copied is the pointer, not the text.
        connect(box, &QCheckBox::toggled, this, [this, key = key](bool on) { _set(key, on); });
    }
}

QGroupBox* PageSettings::_build_options() {
    auto* group = new QGroupBox(QStringLiteral("Приложение"), this);
    auto* column = new QVBoxLayout(group);
    for (const Option& option : kOptions) {
        auto* box = new QCheckBox(QString::fromUtf8(option.text), group);
        // The option minimize_to_tray, for example, gets the object name opt_minimize_to_tray.
        box->setObjectName(QStringLiteral("opt_") + QString::fromUtf8(option.key));
        box->setChecked(config::get_bool(cfg_, "app", option.key));
        column->addWidget(box);
        // Remembered so that the constructor can connect the boxes once all of them have their
        // stored state.
        options_.emplace_back(option.key, box);
    }
    return group;
}

QGroupBox* PageSettings::_build_data() {
    auto* group = new QGroupBox(QStringLiteral("Данные и диагностика"), this);
    auto* form = new QFormLayout(group);
    auto* config_path = plain_label(path_text(config::CONFIG_PATH()), group);
    config_path->setObjectName(QStringLiteral("config_path"));
    auto* logs_path = plain_label(path_text(config::LOGS_DIR()), group);
    logs_path->setObjectName(QStringLiteral("logs_path"));
    // Label text cannot be selected by default; this lets the user copy the paths.
    for (QLabel* label : {config_path, logs_path})
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    add_form_row(form, QStringLiteral("Конфигурация"), config_path);
    add_form_row(form, QStringLiteral("Журналы"), logs_path);

    auto* open_logs = new QPushButton(QStringLiteral("Открыть журнал"), group);
    open_logs->setObjectName(QStringLiteral("open_logs"));
    auto* selfcheck = new QPushButton(QStringLiteral("Самопроверка"), group);
    selfcheck->setObjectName(QStringLiteral("selfcheck"));
    form->addRow(open_logs, selfcheck);

    connect(open_logs, &QPushButton::clicked, this, [] {
        // The URL names the log directory, not a single file, so the desktop opens the folder.
        QDesktopServices::openUrl(QUrl::fromLocalFile(path_text(config::LOGS_DIR())));
    });
    connect(selfcheck, &QPushButton::clicked, this, &PageSettings::_selfcheck);
    return group;
}

void PageSettings::_set(const char* key, bool on) {
    // cfg_ has the new value at once, before the save answers, and nothing here takes it back if
    // the save fails.
    config::set_value(cfg_, "app", key, on);
    // A value that will not survive a restart is not announced.
    save_config(hub_, cfg_, this, [this, key, on](bool saved) {
        if (saved)
            hub_->log(QStringLiteral("настройка «%1» = %2")
                          .arg(QString::fromUtf8(key),
                               on ? QStringLiteral("True") : QStringLiteral("False")));
    });
}

void PageSettings::_selfcheck() {
    // The status page request may take its whole time-out; the window and
    // the Art-Net stream keep going meanwhile. A second click while one
    // runs adds nothing.
    if (selfcheck_running_)
        return;
    selfcheck_running_ = true;
    // Uses the address in the configuration, so text typed on the service page but not yet stored
    // there is not what gets checked.
    const std::string address = config::get_string(cfg_, "service", "address");
    run_in_background(
        this, [address] { return selfcheck_rows(address); },
        [this](Outcome<QStringList> outcome) {
            // Cleared on success and failure alike, and before the box opens, because
            // _show_selfcheck returns only when the user has closed it.
            selfcheck_running_ = false;
            _show_selfcheck(outcome.ok() ? *outcome.value
                                         : QStringList{QStringLiteral("самопроверка: ") +
                                                       qs(outcome.error)});
        });
}

void PageSettings::_show_selfcheck(const QStringList& rows) {
    // The rows carry the service's answers and the ports' names.
    QStringList shown;
    // Applied to each row before the join, so the line breaks added between rows are not touched.
    for (const QString& row : rows)
        shown << visible_controls(row);
    QMessageBox box(QMessageBox::Information, QStringLiteral("Самопроверка"),
                    shown.join(QChar('\n')), QMessageBox::Ok, this);
    // By default a message box guesses whether its text is rich text, so markup in a service
    // answer could be rendered instead of shown.
    box.setTextFormat(Qt::PlainText);
    // Blocks in its own event loop until the box is closed; the log entry and selfcheckShown
    // therefore come after the user has dismissed it.
    box.exec();
    hub_->log(QStringLiteral("самопроверка выполнена"), QStringLiteral("ok"));
    emit selfcheckShown();
}

}  // namespace tavrelo
