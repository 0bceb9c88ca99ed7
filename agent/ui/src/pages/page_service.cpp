/*
 * Builds the service screen and drives its three flows: checking the connection, pairing the site
 * with a login and password, and connecting the command channel. Slow work goes through
 * run_in_background on values copied out of the fields, and the outcome handlers then update
 * labels, configuration and hub. A successful pairing saves the received credentials and goes on
 * into the connect flow, which fetches a CA file before it asks the link to connect. Check results
 * return through the hub's serviceChanged signal and link states through statusChanged.
 * link_connected_ and connect_running_ together decide whether the pairing code may be changed.
 */
#include "tavrelo/ui/pages/page_service.hpp"

#include <QClipboard>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

#include "service_check/address_rules.hpp"
#include "service_check/pairing.hpp"
#include "service_check/service_check.hpp"
#include "tavrelo/handover.hpp"
#include "tavrelo/mqtt_link/mqtt_link.hpp"
#include "tavrelo/ui/config_save.hpp"
#include "tavrelo/ui/pages/row.hpp"
#include "tavrelo/ui/widgets/form_row.hpp"
#include "tavrelo/ui/widgets/plain_text.hpp"

namespace tavrelo {
namespace {

constexpr int kLoginMinWidth = 160;
const char kChannelPrefix[] = "канал команд: ";
const char kNoValue[] = "—";

// A null name leaves the label without an object name, as the explanatory paragraphs do; labels
// whose text changes later pass one.
QLabel* wrapped(const QString& text, QWidget* parent, const char* name = nullptr) {
    auto* label = plain_label(text, parent);
    label->setWordWrap(true);
    if (name != nullptr)
        label->setObjectName(QString::fromUtf8(name));
    return label;
}

// A secret field masks only what is displayed: text() still returns the characters typed.
QLineEdit* field(const QString& text, QWidget* parent, const char* name, bool secret = false) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(QString::fromUtf8(name));
    if (secret)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QPushButton* button(const QString& text, QWidget* parent, const char* name) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromUtf8(name));
    return b;
}

// The check rows as the service status record's detail: "name: ok" or
// "name: {reason}", joined by "; ".
Record service_record(const std::string& address, const std::vector<CheckRow>& rows) {
    // One record carries both the verdict and the text, so _on_state can fill its labels without
    // seeing the rows.
    Record record = Record::object();
    record["connected"] = all_checks_passed(rows);
    record["address"] = address;
    record["detail"] = summarize_checks(rows);
    return record;
}

// Broker credentials are what a pairing is for: a reply without a broker
// password leaves nothing to connect with.
bool has_broker_password(const json::Json& data) {
    // Each test guards the access after it: a reply such as {"broker": "x"}, {"broker": {}} or
    // {"broker": {"password": 5}} gives false before get<std::string>() is reached.
    if (!data.is_object() || !data.contains("broker") || !data["broker"].is_object())
        return false;
    const json::Json& broker = data["broker"];
    return broker.contains("password") && broker["password"].is_string() &&
           !broker["password"].get<std::string>().empty();
}

}  // namespace

PageService::PageService(AppState* hub, config::Json& cfg, QWidget* parent)
    : QWidget(parent), hub_(hub), cfg_(cfg) {
    setObjectName(QStringLiteral("page_service"));
    auto* layout = new QVBoxLayout(this);
    QWidget* account = _build_account();
    QWidget* channel = _build_channel();
    layout->addLayout(_row({account, channel}));
    layout->addWidget(_build_buttons());
    layout->addWidget(_build_pairing());
    // Has to follow the builders: a fresh code is written into code_label_, and _connect_signals
    // needs the buttons to exist.
    _ensure_pairing_code();
    _connect_signals();
    // Takes up the spare height, so the hint below stays at the bottom of the page.
    layout->addStretch(1);
    layout->addWidget(wrapped(
        QStringLiteral("Пейринг: введите логин/пароль веб-интерфейса (admin) и нажмите «Приписать "
                       "к сервису» — реквизиты подключения придут сами, из .env сервера ничего "
                       "искать не нужно."),
        this));
}

QString PageService::password_not_stored_text() {
    return QStringLiteral(
        "пароль брокера не сохранён в хранилище ключей — после перезапуска введите его снова");
}

QWidget* PageService::_build_account() {
    auto* group = new QGroupBox(QStringLiteral("Учётная запись"), this);
    auto* form = new QFormLayout(group);
    // Editing a field does not change cfg_ by itself: _save, _connect_with_ca and _on_pair_done
    // copy the texts over, each for the fields it is about.
    address_edit_ = field(qs(config::get_string(cfg_, "service", "address")), group, "service_address");
    login_edit_ = field(qs(config::get_string(cfg_, "service", "login")), group, "service_login");
    login_edit_->setMinimumWidth(kLoginMinWidth);
    // The web interface password starts empty and is read only for the pairing request; no code
    // here writes it to the configuration.
    password_edit_ = field(QString(), group, "service_password", true);
    password_edit_->setPlaceholderText(QStringLiteral("не сохраняется между запусками"));
    mqtt_user_edit_ = field(qs(config::get_string(cfg_, "service", "mqtt_user")), group, "mqtt_user");
    mqtt_pass_edit_ = field(qs(config::get_string(cfg_, "service", "mqtt_pass")), group, "mqtt_pass", true);
    mqtt_pass_edit_->setPlaceholderText(QStringLiteral("из .env сервера: MQTT_AGENT_PW"));
    channel_label_ = wrapped(QStringLiteral("канал команд: не подключён"), group, "channel");
    add_form_row(form, QStringLiteral("Адрес сервера"), address_edit_);
    add_form_row(form, QStringLiteral("Логин"), login_edit_);
    add_form_row(form, QStringLiteral("Пароль"), password_edit_);
    add_form_row(form, QStringLiteral("MQTT-пользователь"), mqtt_user_edit_);
    add_form_row(form, QStringLiteral("MQTT-пароль"), mqtt_pass_edit_);
    form->addRow(channel_label_);
    return group;
}

QWidget* PageService::_build_channel() {
    auto* group = new QGroupBox(QStringLiteral("Канал к серверу"), this);
    auto* form = new QFormLayout(group);
    // Wraps because it shows the joined results of the check rows, while the MQTT label holds one
    // of a few short texts.
    status_label_ = wrapped(kNoValue, group, "check_status");
    mqtt_label_ = plain_label(kNoValue, group);
    mqtt_label_->setObjectName(QStringLiteral("check_mqtt"));
    add_form_row(form, QStringLiteral("Статус"), status_label_);
    add_form_row(form, QStringLiteral("MQTT (8883)"), mqtt_label_);
    form->addRow(wrapped(
        QStringLiteral("Вход по учётной записи Keycloak (адрес/логин/пароль) подключим сразу после "
                       "настройки клиента на сервере; сейчас — проверка связности."),
        group));
    return group;
}

QWidget* PageService::_build_buttons() {
    auto* box = new QWidget(this);
    check_button_ = button(QStringLiteral("Проверить связь"), box, "check");
    save_button_ = button(QStringLiteral("Сохранить адрес/логин"), box, "save");
    pair_button_ = button(QStringLiteral("⚡ Приписать к сервису и подключить"), box, "pair");
    connect_button_ = button(QStringLiteral("Подключиться к площадке"), box, "connect_link");
    unlink_button_ = button(QStringLiteral("Отключить площадку"), box, "unlink");
    auto* row = _row({check_button_, save_button_, pair_button_, connect_button_, unlink_button_});
    // Removes the row's own margins, which would otherwise inset the buttons from the groups above
    // and below.
    row->setContentsMargins(0, 0, 0, 0);
    box->setLayout(row);
    return box;
}

QWidget* PageService::_build_pairing() {
    auto* group = new QGroupBox(QStringLiteral("Приписка устройства"), this);
    auto* column = new QVBoxLayout(group);
    code_label_ = plain_label(group);
    code_label_->setObjectName(QStringLiteral("pairing_code"));
    copy_button_ = button(QStringLiteral("Копировать код"), group, "copy_code");
    new_code_button_ = button(QStringLiteral("Сменить код"), group, "new_code");
    new_code_button_->setToolTip(
        QStringLiteral("новый случайный код площадки (например, чтобы сделать его читаемым для "
                       "коллег); доступно только до подключения к сервису"));
    column->addWidget(code_label_);
    column->addLayout(_row({copy_button_, new_code_button_}));
    column->addWidget(wrapped(
        QStringLiteral("Код никуда вводить не нужно — это имя этой площадки в сервисе. Введите "
                       "ниже логин/пароль веб-интерфейса и нажмите «Приписать к сервису и "
                       "подключить»: площадка появится в лаборатории на вкладке «Подключения» "
                       "автоматически."),
        group));
    // Shows the stored code, or a dash when there is none yet; _ensure_pairing_code replaces that
    // dash later in the constructor.
    _show_code();
    return group;
}

void PageService::_connect_signals() {
    connect(check_button_, &QPushButton::clicked, this, &PageService::_check);
    connect(save_button_, &QPushButton::clicked, this, &PageService::_save);
    connect(pair_button_, &QPushButton::clicked, this, &PageService::_pair_and_connect);
    connect(connect_button_, &QPushButton::clicked, this, &PageService::_connect_link);
    connect(unlink_button_, &QPushButton::clicked, this, &PageService::_unlink);
    connect(copy_button_, &QPushButton::clicked, this, &PageService::_copy_pairing_code);
    connect(new_code_button_, &QPushButton::clicked, this, &PageService::_new_pairing_code);
    // This is the way back for _check: its handler only passes the record to the hub, and
    // _on_state does the display.
    connect(hub_, &AppState::serviceChanged, this, &PageService::_on_state);
    // Without a link the page can still check, save and pair; _connect_link then reports the
    // channel as unavailable.
    if (hub_->link != nullptr)
        connect(hub_->link, &MqttLink::statusChanged, this, &PageService::_on_link_status);
}

// --- pairing code ----------------------------------------------------------

std::string PageService::_code() const {
    // Read from cfg_ on each call, so callers see a new code as soon as it is set, even before its
    // save has answered.
    return config::get_string(cfg_, "service", "pairing");
}

void PageService::_show_code() {
    const std::string code = _code();
    code_label_->setText(QStringLiteral("код площадки (пейринга): ") +
                         (code.empty() ? QString(kNoValue) : outside_text(code)));
}

void PageService::_ensure_pairing_code() {
    // The code is the site's name in the service, so a stored one is kept from start to start and
    // a new one is made only when the value is empty.
    if (!_code().empty())
        return;
    config::set_value(cfg_, "service", "pairing", new_pairing_code());
    save_config(hub_, cfg_);
    _show_code();
}

void PageService::_new_pairing_code() {
    // A running connect reads the code in _connect_with_ca, after the CA download, and hands it to
    // the link. A change during that time could leave the link under a name the page no longer
    // shows.
    if (connect_running_)
        return;
    if (link_connected_) {
        hub_->log(QStringLiteral("код нельзя менять, пока площадка подключена — сначала "
                                 "отключитесь от сервиса"),
                  QStringLiteral("bad"));
        return;
    }
    // Kept for the callback below, which needs it to undo the change if the save fails.
    const std::string previous = _code();
    const std::string code = new_pairing_code();
    config::set_value(cfg_, "service", "pairing", code);
    save_config(hub_, cfg_, this, [this, code, previous](bool saved) {
        // The old code is put back only if cfg_ still holds the one from this call. Say A was
        // changed to B and then to C: if the save of B fails late, _code() returns C, which
        // differs from B, so A does not overwrite C.
        if (!saved) {
            // A code that would not survive a restart is no site's name:
            // the one in the file stays, shown and used.
            if (_code() == code)
                config::set_value(cfg_, "service", "pairing", previous);
            return;
        }
        // The label changes only after a successful save; until then, and after a failure, it
        // keeps the previous code.
        _show_code();
        hub_->log(QStringLiteral("новый код площадки: ") + qs(code), QStringLiteral("ok"));
    });
}

void PageService::_copy_pairing_code() {
    // With no code the clipboard keeps whatever the user had in it.
    const std::string code = _code();
    if (code.empty())
        return;
    QGuiApplication::clipboard()->setText(qs(code));
    hub_->log(QStringLiteral("код площадки скопирован: ") + qs(code), QStringLiteral("ok"));
}

// --- address and checks ----------------------------------------------------

void PageService::_save() {
    // Stores the address and login only; the broker user and password are stored when a connect or
    // a pairing gets that far.
    config::set_value(cfg_, "service", "address", address_edit_->text().trimmed().toStdString());
    config::set_value(cfg_, "service", "login", login_edit_->text().trimmed().toStdString());
    save_config(hub_, cfg_, this, [this](bool saved) {
        if (saved)
            hub_->log(QStringLiteral("адрес/логин сервиса сохранены"), QStringLiteral("ok"));
    });
}

void PageService::_check() {
    // Fields and configuration are read here and captured by value, because the worker must not
    // touch widgets or data the UI may change meanwhile.
    const std::string address = address_edit_->text().trimmed().toStdString();
    const int port = static_cast<int>(config::get_int(cfg_, "service", "mqtt_port"));
    // The disabled button doubles as the "check is running" flag: _on_link_status looks at it
    // before starting a check of its own, and _on_state enables it again.
    check_button_->setEnabled(false);
    status_label_->setText(QStringLiteral("проверяю…"));
    mqtt_label_->setText(QStringLiteral("проверяю…"));
    run_in_background(
        this,
        [address, port, trust = trust_] {
            return service_record(address, check_all(address, port, trust));
        },
        [this, address](Outcome<Record> outcome) {
            // The checks turn every failure into a row; a worker that still
            // failed is one row more, so the button always comes back.
            hub_->set_service(outcome.ok() ? *outcome.value
                                           : service_record(address, {{"проверка", false,
                                                                       outcome.error}}));
        });
}

// Runs for each serviceChanged, whether or not this page started the check. The MQTT label follows
// the record's single connected flag, while the details of the individual checks go into the
// status label.
void PageService::_on_state(const Record& record) {
    const std::string detail = record_text(record, "detail");
    const bool connected = record_flag(record, "connected");
    status_label_->setText(detail.empty() ? QString(kNoValue) : outside_text(detail));
    mqtt_label_->setText(connected ? QStringLiteral("доступен")
                                   : QStringLiteral("недоступен/не проверялся"));
    check_button_->setEnabled(true);
    hub_->log(QStringLiteral("сервис: ") + (detail.empty() ? QStringLiteral("?") : qs(detail)),
              connected ? QStringLiteral("ok") : QStringLiteral("bad"));
}

// --- command channel -------------------------------------------------------

void PageService::_connect_link() {
    if (hub_->link == nullptr) {
        channel_label_->setText(QStringLiteral("канал команд: недоступен в этой сборке"));
        // Emitted on this early exit too, so that whoever waits for the attempt gets an answer.
        emit connectFinished(false);
        return;
    }
    // Announced before the work starts, as in _unlink and _pair_and_connect, so listeners learn of
    // the manual action before the link is touched.
    emit hub_->linkTakenByHand();
    const QString address = address_edit_->text().trimmed();
    connect_button_->setEnabled(false);
    // Locks the pairing code for the whole attempt. Every way out from here has to clear the flag,
    // which the CA failure branch and _on_connect_step do; otherwise the code could not be changed
    // again.
    _set_connect_running(true);
    // The CA download may take its whole time-out against a silent service.
    run_in_background(
        this,
        [address = address.toStdString(), home = config::HOME(), trust = trust_] {
            // A missing CA file becomes an empty string, the same value the handler uses for a
            // failed worker, so _connect_with_ca has one failure to test.
            const auto ca = ensure_ca(address, home, trust);
            return ca ? ca->string() : std::string();
        },
        [this, address](Outcome<std::string> outcome) {
            _connect_with_ca(address, outcome.ok() ? *outcome.value : std::string());
        });
}

void PageService::_connect_with_ca(const QString& address, const std::string& ca_file) {
    // The link is not asked on this path, so _on_connect_step will not run: the button, the flag
    // and the signal have to be dealt with here.
    if (ca_file.empty()) {
        connect_button_->setEnabled(true);
        _set_connect_running(false);
        channel_label_->setText(QStringLiteral("ca.crt не скачался — сервис доступен?"));
        hub_->log(QStringLiteral("не удалось получить ca.crt с ") + address, QStringLiteral("bad"));
        emit connectFinished(false);
        return;
    }
    // The user name is trimmed but the password is not, since spaces can belong to a password.
    // Both are read only now, so edits made during the CA download count.
    const QString user = mqtt_user_edit_->text().trimmed();
    const QString password = mqtt_pass_edit_->text();
    // This is the address captured when the attempt began, not the field's present text, so the
    // configuration names the same server the CA file was requested from.
    config::set_value(cfg_, "service", "address", address.toStdString());
    config::set_value(cfg_, "service", "mqtt_user", user.toStdString());
    config::set_value(cfg_, "service", "mqtt_pass", password.toStdString());
    // The connect goes on without waiting for a good save; the callback only reports a password
    // that was not stored.
    save_config(hub_, cfg_, this, [this](bool saved) { _say_if_password_not_stored(saved); });

    const std::string code = _code();
    // Holds copies of the address, home and trust instead of this, so the link can call it after
    // the page is gone. It is set before the connect so that it is in place for this attempt.
    hub_->link->set_ca_renewer(
        [address = address.toStdString(), home = config::HOME(), trust = trust_] {
            return renew_ca(address, home, trust);
        });
    // Host, CA file and renewer all derive from the same captured address. With no pairing code
    // the name «agent» is passed in place of an empty one.
    hub_->link->connect_broker_async(
        qs(broker_host(address.toStdString())),
        static_cast<int>(config::get_int(cfg_, "service", "mqtt_port")), user, password,
        code.empty() ? QStringLiteral("agent") : qs(code), qs(ca_file),
        QString::fromUtf8(config::APP_VERSION),
        // The link may outlive this screen: the answer is for the screen only
        // while it exists.
        [self = QPointer<PageService>(this)](MqttLink::ConnectResult result) {
            if (self)
                self->_on_connect_step(result);
        });
}

// Fills the field only while it is empty, so a password typed by the user or loaded from the
// configuration wins; the result tells whether the offered one was taken. Nothing is saved here:
// the value reaches cfg_ with the next connect.
bool PageService::adopt_password(const QString& password) {
    if (!mqtt_pass_edit_->text().isEmpty())
        return false;
    mqtt_pass_edit_->setText(password);
    return true;
}

// Stays silent after a failed save, which the journal already reports; this message is for a file
// that was written while the password did not get into the key store.
void PageService::_say_if_password_not_stored(bool saved) {
    // The store's answer came with the save, before the file was written.
    if (saved && !config::password_stored())
        hub_->log(password_not_stored_text(), QStringLiteral("bad"));
}

void PageService::_set_connect_running(bool running) {
    connect_running_ = running;
    // The two inputs change at different times, so _on_link_status evaluates the same condition
    // again. If the link reports "connected" while a connect is running, the button is off for
    // both reasons, and when the flag is then cleared link_connected_ still keeps it off.
    new_code_button_->setEnabled(!link_connected_ && !connect_running_);
}

void PageService::_on_connect_step(MqttLink::ConnectResult result) {
    connect_button_->setEnabled(true);
    _set_connect_running(false);
    // Only a failure is written to the label here; after other results it is left to the link's
    // status records.
    if (result == MqttLink::ConnectResult::Failed) {
        channel_label_->setText(QStringLiteral("канал команд: не подключился (см. журнал)"));
        // The result itself has no text, so the reason comes from the latest status record, as
        // kept by _on_link_status.
        hub_->log(QStringLiteral("канал команд: не подключился: ") + last_link_detail_,
                  QStringLiteral("bad"));
    }
    // True means the link was asked and has answered, not that it connected: a Failed result ends
    // here as well. False is for attempts that stopped earlier, for want of a link or a CA file.
    emit connectFinished(true);
}

void PageService::_unlink() {
    emit hub_->linkTakenByHand();
    // The label and the code button are not touched here; they change when the link reports its
    // new status.
    if (hub_->link != nullptr)
        hub_->link->disconnect_broker();
}

void PageService::_on_link_status(const Record& record) {
    // Saved before it is overwritten, because only the change from not connected to connected
    // starts a check. Starting from false, the records true, true, false, true ask for a check at
    // the first and the fourth; repeated "connected" records add none.
    const bool was_connected = link_connected_;
    link_connected_ = record_flag(record, "connected");
    // The service card must not read "не подключён" about a site that is
    // online, however it got connected (by hand, automatically, or back
    // after a loss): check the service as the button does.
    if (link_connected_ && !was_connected && check_button_->isEnabled())
        _check();
    new_code_button_->setEnabled(!link_connected_ && !connect_running_);
    const bool has_detail = record.is_object() && record.contains("detail");
    // Kept beyond this call because _on_connect_step quotes it when a connect fails.
    last_link_detail_ =
        has_detail ? outside_text(record_text(record, "detail")) : QStringLiteral("не подключён");
    // With the detail "x" this reads «канал команд: подключён — x» when connected and «канал
    // команд: x» when not.
    channel_label_->setText(QString::fromUtf8(kChannelPrefix) +
                            (link_connected_ ? QStringLiteral("подключён — ") : QString()) +
                            last_link_detail_);
}

// --- pairing ---------------------------------------------------------------

void PageService::_set_pairing(bool running) {
    // The result goes where it was asked for: the fields stay as they were.
    pair_button_->setEnabled(!running);
    // _on_pair_done reads the address and login from these fields again to store them, so they
    // must still hold what was sent with the request.
    for (QLineEdit* edit : {address_edit_, login_edit_, password_edit_})
        edit->setEnabled(!running);
}

void PageService::_pair_and_connect() {
    PairingRequest request;
    request.address = address_edit_->text().trimmed().toStdString();
    request.login = login_edit_->text().trimmed().toStdString();
    request.password = password_edit_->text().toStdString();
    // Tested before the signal and before anything is disabled, so an incomplete form leaves the
    // page and the link as they were.
    if (request.login.empty() || request.password.empty()) {
        hub_->log(QStringLiteral("для пейринга укажите логин и пароль сервиса (как для "
                                 "веб-интерфейса)"),
                  QStringLiteral("bad"));
        return;
    }
    // The same stored code is passed to the link by _connect_with_ca, so the pairing and the
    // connection use one name.
    request.code = _code();
    emit hub_->linkTakenByHand();
    _set_pairing(true);
    channel_label_->setText(QStringLiteral("пейринг…"));
    run_in_background(
        this, [request, trust = trust_] { return pair_device(request, trust); },
        [this](Outcome<PairingResult> outcome) {
            // A failed worker is turned into a result carrying its error text, so _on_pair_done
            // deals with both kinds of failure.
            PairingResult result;
            if (outcome.ok())
                result = std::move(*outcome.value);
            else
                result.error = outcome.error;
            _on_pair_done(result);
        });
}

void PageService::_on_pair_done(const PairingResult& result) {
    _set_pairing(false);
    // Stays empty on success. A reply that is ok but has no broker password counts as a failure
    // too, and is caught before anything is stored.
    std::optional<QString> error;
    if (!result.ok)
        error = result.error.empty() ? QStringLiteral("?") : outside_text(result.error);
    else if (!has_broker_password(result.data))
        error = QStringLiteral("сервис не прислал реквизиты брокера");
    if (error) {
        const QString text = QStringLiteral("пейринг не удался: ") + *error;
        channel_label_->setText(text);
        hub_->log(text, QStringLiteral("bad"));
        emit pairDone(false);
        return;
    }
    const BrokerCredentials broker = broker_credentials(result.data);
    // The fields have to be filled, not just cfg_: _connect_with_ca takes the broker user and
    // password from them.
    mqtt_user_edit_->setText(qs(broker.user));
    mqtt_pass_edit_->setText(qs(broker.password));
    config::set_value(cfg_, "service", "address", address_edit_->text().trimmed().toStdString());
    config::set_value(cfg_, "service", "login", login_edit_->text().trimmed().toStdString());
    config::set_value(cfg_, "service", "mqtt_user", broker.user);
    // The port has no field on the page; _check and _connect_with_ca read it from cfg_, so it must
    // be set before either uses the new broker.
    config::set_value(cfg_, "service", "mqtt_port", broker.port);
    config::set_value(cfg_, "service", "mqtt_pass", broker.password);
    // Taken out now because result belongs to the caller and may be gone when the save answers.
    const QString device = qs(paired_device_text(result.data));
    save_config(hub_, cfg_, this, [this, device](bool saved) {
        if (!saved) {
            // The failed save is in the journal; credentials that would be
            // gone after a restart do not make a paired site.
            channel_label_->setText(
                QStringLiteral("пейринг не удался: настройки не сохранены (см. журнал)"));
            emit pairDone(false);
            return;
        }
        _say_if_password_not_stored(saved);
        hub_->log(QStringLiteral("пейринг OK: устройство %1 приписано, реквизиты брокера получены")
                      .arg(device),
                  QStringLiteral("ok"));
        // Sent before the connect starts, so a listener hears the outcome of the pairing before
        // any connectFinished that follows from it.
        emit pairDone(true);
        _connect_link();
    });
}

}  // namespace tavrelo
