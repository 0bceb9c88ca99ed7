// Saving the broker password while the keyring asks its owner for a
// password (run under with-locked-keyring.sh): the window goes on, nothing
// runs inside the save, and an owner answering after seconds is heard.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTimer>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tavrelo/config/config_store.hpp"
#include "tavrelo/testing/keyring_owner.hpp"
#include "tavrelo/testing/scratch_dir.hpp"
#include "tavrelo/ui/app_state.hpp"
#include "tavrelo/ui/config_save.hpp"
#include "tavrelo/write_queue.hpp"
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

// While the keyring waits for its owner, the file does not: a save's
// agent.json and every later save go to the disk at once (the password
// where it was), and a quit during the wait still leaves them written.
TEST(KeyringPrompt, TheFileDoesNotWaitForTheKeyringAndAQuitStillWritesIt) {
    ensure_keyring();
    AppState hub;
    config::Json cfg = config::load();
    config::set_value(cfg, "service", "mqtt_pass", "first-pw");
    std::optional<bool> stored;
    save_config(&hub, cfg, nullptr, [&](bool ok) { stored = ok; });
    ASSERT_TRUE(spin_until([&] { return stored.has_value(); }, 60s));
    ASSERT_TRUE(testing::lock_default_keyring());

    // A new password: the store asks its owner, who is away.
    config::set_value(cfg, "service", "mqtt_pass", "second-pw");
    config::set_value(cfg, "service", "login", "первый");
    std::optional<bool> with_password;
    save_config(&hub, cfg, nullptr, [&](bool ok) { with_password = ok; });
    config::set_value(cfg, "service", "login", "второй");
    save_config(&hub, cfg);
    const auto started = std::chrono::steady_clock::now();
    // The agent quits now: what it waits for at the end.
    const std::vector<std::string> left = flush_writers(2s);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(left, std::vector<std::string>{"agent.json (хранилище ключей)"})
        << "only the keyring's step is left";
    const std::string text = testing::slurp(config::CONFIG_PATH());
    EXPECT_NE(text.find("второй"), std::string::npos) << text;
    EXPECT_EQ(text.find("second-pw"), std::string::npos) << "never a new password in the file";
    EXPECT_EQ(text.find("first-pw"), std::string::npos) << "nor the old one: it is in the store";
    EXPECT_FALSE(with_password.has_value()) << "the save is answered once the store is";

    // The owner comes back: the store takes the new password, the file
    // stays without it, and the save is answered.
    KeyringOwner owner(0, KeyringOwner::Prompt::Unlock, "keyring-pw");
    ASSERT_TRUE(spin_until([&] { return with_password.has_value(); }, 60s));
    EXPECT_TRUE(*with_password);
    config::KeychainStore secrets(config::APP_NAME,
                                  config::credential_key_for(config::HOME().string()), 30s);
    EXPECT_EQ(secrets.read(), "second-pw");
    const std::string after = testing::slurp(config::CONFIG_PATH());
    EXPECT_NE(after.find("второй"), std::string::npos) << "the newest tree, not the first's";
    EXPECT_EQ(after.find("second-pw"), std::string::npos);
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
