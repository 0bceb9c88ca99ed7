#pragma once
// The Service screen: the service address and web login, the reachability
// checks, pairing the site with the service, opening and closing the
// command channel (the MQTT link), and the site's pairing code. It is the
// only producer of the service status record.
#include <QWidget>

#include <string>

#include "service_check/https_client.hpp"
#include "tavrelo/config/config.hpp"
#include "tavrelo/mqtt_link/mqtt_link.hpp"
#include "tavrelo/ui/app_state.hpp"

class QLabel;
class QLineEdit;
class QPushButton;

namespace tavrelo {

struct PairingResult;

class PageService : public QWidget {
    Q_OBJECT
  public:
    PageService(AppState* hub, config::Json& cfg, QWidget* parent = nullptr);

    void _save();
    void _check();
    void _connect_link();
    void _unlink();
    void _pair_and_connect();
    void _copy_pairing_code();
    void _new_pairing_code();
    void _on_state(const Record& record);
    void _on_link_status(const Record& record);

    // Which CA certificates count for HTTPS; production leaves the default
    // (the system store), tests trust their service emulator's CA.
    void set_trust(TlsTrust trust) { trust_ = std::move(trust); }

    // The text the screen shows when the credential store refused the
    // broker password.
    static QString password_not_stored_text();

    // The stored broker password, come after the start (a keyring unlocked
    // late), into an empty password field; false when the operator has
    // typed one meanwhile, which then holds.
    bool adopt_password(const QString& password);

  signals:
    // A pairing result has been handled (for tests and the wiring).
    void pairDone(bool ok);
    // The connect action has ended: the connect step ran, or it stopped
    // before (no link, no CA file).
    void connectFinished(bool started);

  private:
    QWidget* _build_account();
    QWidget* _build_channel();
    QWidget* _build_buttons();
    QWidget* _build_pairing();
    void _connect_signals();
    void _ensure_pairing_code();
    void _show_code();
    std::string _code() const;
    void _on_pair_done(const PairingResult& result);
    void _connect_with_ca(const QString& address, const std::string& ca_file);
    void _set_connect_running(bool running);
    void _say_if_password_not_stored(bool saved);
    void _on_connect_step(MqttLink::ConnectResult result);
    void _set_pairing(bool running);

    AppState* hub_;
    config::Json& cfg_;
    TlsTrust trust_;
    bool link_connected_ = false;
    // From the connect click until the attempt ends: the code must not
    // change under a connect that still uses the old one.
    bool connect_running_ = false;
    QString last_link_detail_;

    QLineEdit* address_edit_ = nullptr;
    QLineEdit* login_edit_ = nullptr;
    QLineEdit* password_edit_ = nullptr;
    QLineEdit* mqtt_user_edit_ = nullptr;
    QLineEdit* mqtt_pass_edit_ = nullptr;
    QLabel* channel_label_ = nullptr;
    QLabel* status_label_ = nullptr;
    QLabel* mqtt_label_ = nullptr;
    QPushButton* check_button_ = nullptr;
    QPushButton* save_button_ = nullptr;
    QPushButton* pair_button_ = nullptr;
    QPushButton* connect_button_ = nullptr;
    QPushButton* unlink_button_ = nullptr;
    QLabel* code_label_ = nullptr;
    QPushButton* copy_button_ = nullptr;
    QPushButton* new_code_button_ = nullptr;
};

}  // namespace tavrelo
