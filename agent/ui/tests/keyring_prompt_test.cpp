// Saving the broker password while the keyring asks its owner for a
// password (run under with-locked-keyring.sh): the window goes on, nothing
// runs inside the save, and an owner answering after seconds is heard.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTimer>

#include <chrono>
#include <optional>
#include <string>

#include "tavrelo/config/config_store.hpp"
#include "tavrelo/testing/keyring_owner.hpp"
#include "tavrelo/testing/scratch_dir.hpp"
#include "tavrelo/ui/app_state.hpp"
#include "tavrelo/ui/config_save.hpp"
#include "ui_test_support.hpp"

namespace tavrelo {
namespace {

using namespace std::chrono_literals;
using testing::KeyringOwner;
using testing::spin_until;

// The keyring exists and is open: made on first use, its prompt answered
// at once.
void ensure_keyring() {
    config::KeychainStore probe("TAVRELO Vadozu test", "probe", 1s);
    if (probe.write("x"))
        return;
    { KeyringOwner owner(0, KeyringOwner::Prompt::Create, "keyring-pw"); }
    config::KeychainStore patient("TAVRELO Vadozu test", "probe", 30s);
    ASSERT_EQ(patient.read(), "x");
}

TEST(KeyringPrompt, ASaveWaitsForTheOwnerWithoutHoldingTheWindow) {
    AppState hub;
    QStringList bad_lines;
    QObject::connect(&hub, &AppState::logLine, [&](const QString& text, const QString& tag) {
        if (tag == QStringLiteral("bad"))
            bad_lines << text;
    });
    config::Json cfg = config::load();
    config::set_value(cfg, "service", "mqtt_pass", "broker-pw");

    bool ran_inside = false;
    QTimer::singleShot(0, [&] { ran_inside = true; });
    std::optional<bool> saved;
    save_config(&hub, cfg, nullptr, [&](bool ok) { saved = ok; });
    EXPECT_FALSE(ran_inside) << "the save ran the event loop inside itself";

    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    {
        // Later than any short bound: the owner takes their time.
        KeyringOwner owner(3, KeyringOwner::Prompt::Create, "keyring-pw");
        ASSERT_TRUE(spin_until([&] { return saved.has_value(); }, 60s));
    }
    EXPECT_TRUE(*saved);
    EXPECT_TRUE(config::password_stored()) << bad_lines.join('\n').toStdString();
    EXPECT_TRUE(bad_lines.isEmpty()) << bad_lines.join('\n').toStdString();
    EXPECT_GT(ticks, 50) << "the window's timers stood still while the owner was asked";

    config::KeychainStore secrets(config::APP_NAME,
                                  config::credential_key_for(config::HOME().string()));
    EXPECT_EQ(secrets.read(), "broker-pw");
    const std::string text = testing::slurp(config::CONFIG_PATH());
    EXPECT_EQ(text.find("broker-pw"), std::string::npos);
    EXPECT_NE(text.find("\"service\""), std::string::npos);
}

// The keyring is locked at start and its owner unlocks it after the
// window stopped waiting: the stored password reaches the Service screen.
TEST(KeyringPrompt, APasswordUnlockedAfterTheStartReachesTheWindow) {
    ensure_keyring();
    config::KeychainStore secrets(config::APP_NAME,
                                  config::credential_key_for(config::HOME().string()), 30s);
    ASSERT_TRUE(secrets.write("stored-pw"));
    ASSERT_TRUE(testing::lock_default_keyring());

    KeyringOwner owner(4, KeyringOwner::Prompt::Unlock, "keyring-pw");
    MainWindow window;
    EXPECT_EQ(config::get_string(window.cfg(), "service", "mqtt_pass"), "")
        << "the window does not wait for the owner";
    auto* field = window.findChild<QLineEdit*>(QStringLiteral("mqtt_pass"));
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(spin_until([&] { return field->text() == QStringLiteral("stored-pw"); }, 30s));
    EXPECT_EQ(config::get_string(window.cfg(), "service", "mqtt_pass"), "stored-pw");
    EXPECT_NE(testing::todays_log().find("пароль брокера получен из хранилища ключей"),
              std::string::npos);
}

}  // namespace
}  // namespace tavrelo
