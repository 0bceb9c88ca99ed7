// A keyring that asks its owner for a password (run under
// with-locked-keyring.sh, where the owner answers late): a caller waits at
// most its bound, and the answer that comes after still counts.
#include "tavrelo/config/config_store.hpp"

#include <chrono>
#include <future>
#include <memory>

#include "keychain_env.hpp"
#include "tavrelo/testing/keyring_owner.hpp"

namespace tavrelo::config {
namespace {

using namespace std::chrono;
using tavrelo::testing::KeyringOwner;
using LockedKeyring = testing::TempHome;

// The read, asked again while a job that was answered late completes.
std::optional<std::string> read_soon(KeychainStore& secrets, const std::string& expected) {
    std::optional<std::string> got;
    for (int attempt = 0; attempt < 40 && got != expected; ++attempt)
        got = secrets.read();
    return got;
}

TEST_F(LockedKeyring, APromptAnsweredLateStillCounts) {
    const std::string key = credential_key_for(home.string());
    KeychainStore secrets("TAVRELO Vadozu test", key, milliseconds(500));

    // The first write makes the keyring, which asks for its password;
    // nobody answers within the bound.
    EXPECT_FALSE(secrets.write("first-pw"));
    { KeyringOwner owner(0, KeyringOwner::Prompt::Create, "keyring-pw"); }
    EXPECT_EQ(read_soon(secrets, "first-pw"), "first-pw")
        << "the write answered late went on, and the store was not given up";

    // The next start: the keyring is locked again, and its owner unlocks it
    // a second after the agent stopped waiting.
    ASSERT_TRUE(tavrelo::testing::lock_default_keyring());
    ConfigStore store(home, secrets, milliseconds(300));
    Json cfg = store.load();
    EXPECT_EQ(cfg["service"]["mqtt_pass"], "") << "the keyring asks first";
    auto arrived = std::make_shared<std::promise<std::string>>();
    store.on_late_password(
        [arrived](const std::string& password) { arrived->set_value(password); });
    // A save before the password came must not delete it.
    cfg["chart"]["range"] = "wide";
    {
        KeyringOwner owner(1, KeyringOwner::Prompt::Unlock, "keyring-pw");
        store.save(cfg);
    }
    auto late = arrived->get_future();
    ASSERT_EQ(late.wait_for(seconds(30)), std::future_status::ready);
    EXPECT_EQ(late.get(), "first-pw");
    EXPECT_EQ(read_soon(secrets, "first-pw"), "first-pw");
}

}  // namespace
}  // namespace tavrelo::config
