// Without a reachable credential store the password lives in memory for the
// run, and saving goes on. Run with a session bus address that leads nowhere.
#include "tavrelo/config/config_store.hpp"

#include "keychain_env.hpp"

namespace tavrelo::config {
namespace {

using UnreachableStore = testing::TempHome;

TEST_F(UnreachableStore, PasswordStaysInMemoryAndNeverReachesTheFile) {
    KeychainStore secrets("TAVRELO Vadozu test", credential_key_for(home.string()));
    EXPECT_EQ(secrets.read(), std::nullopt);

    testing::spit(home / "agent.json", R"({"service": {"mqtt_pass": "pw-in-file"}})");
    ConfigStore store(home, secrets);
    Json cfg = store.load();
    EXPECT_EQ(cfg["service"]["mqtt_pass"], "pw-in-file") << "kept for this run";
    EXPECT_EQ(testing::slurp(home / "agent.json").find("pw-in-file"), std::string::npos)
        << "the migration rewrote the file without it";

    cfg["service"]["mqtt_pass"] = "changed";
    EXPECT_NO_THROW(store.save(cfg));
    EXPECT_EQ(testing::slurp(home / "agent.json").find("changed"), std::string::npos);

    ConfigStore next_run(home, secrets);
    EXPECT_EQ(next_run.load()["service"]["mqtt_pass"], "");
}

}  // namespace
}  // namespace tavrelo::config
