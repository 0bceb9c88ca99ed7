// A keyring whose password prompt nobody answers (run under
// with-locked-keyring.sh): every wait is bounded, and after the first
// time-out the store is given up for the run instead of freezing again.
#include "tavrelo/config/config_store.hpp"

#include <chrono>

#include "keychain_env.hpp"

namespace tavrelo::config {
namespace {

using LockedKeyring = testing::TempHome;

TEST_F(LockedKeyring, WriteGivesUpAfterTheBoundAndLaterCallsDoNotWait) {
    using namespace std::chrono;
    KeychainStore secrets("TAVRELO Vadozu test", credential_key_for(home.string()),
                          milliseconds(500));
    EXPECT_FALSE(secrets.write("pw")) << "the prompt never answers";
    const auto start = steady_clock::now();
    EXPECT_EQ(secrets.read(), std::nullopt);
    EXPECT_FALSE(secrets.remove());
    // Not a timing check of speed: a second bounded wait would take 500 ms
    // each, a given-up store answers at once.
    EXPECT_LT(steady_clock::now() - start, milliseconds(400));

    ConfigStore store(home, secrets);
    Json cfg = store.load();
    cfg["service"]["mqtt_pass"] = "pw";
    EXPECT_NO_THROW(store.save(cfg));
}

}  // namespace
}  // namespace tavrelo::config
