// Without a reachable credential store the password lives in memory for the
// run, and saving goes on. Run with a session bus address that leads nowhere.
#include "tavrelo/config/config_store.hpp"

#include "keychain_env.hpp"

namespace tavrelo::config {
namespace {

using UnreachableStore = testing::TempHome;

TEST_F(UnreachableStore, APasswordFromTheFileIsNeverLost) {
    KeychainStore secrets("TAVRELO Vadozu test", credential_key_for(home.string()));
    EXPECT_EQ(secrets.read(), std::nullopt);

    testing::spit(home / "agent.json", R"({"service": {"mqtt_pass": "pw-in-file"}})");
    ConfigStore store(home, secrets);
    Json cfg = store.load();
    EXPECT_EQ(cfg["service"]["mqtt_pass"], "pw-in-file");
    EXPECT_TRUE(store.password_kept_in_file());
    cfg["chart"]["range"] = "wide";  // an unrelated save by a screen
    EXPECT_NO_THROW(store.save(cfg));
    EXPECT_NE(testing::slurp(home / "agent.json").find("pw-in-file"), std::string::npos)
        << "the file is the password's only copy: it stays";

    ConfigStore next_run(home, secrets);
    EXPECT_EQ(next_run.load()["service"]["mqtt_pass"], "pw-in-file") << "the next start has it";
}

TEST_F(UnreachableStore, ANewPasswordTheStoreRefusesIsReportedAndNotWritten) {
    KeychainStore secrets("TAVRELO Vadozu test", credential_key_for(home.string()));
    ConfigStore store(home, secrets);
    Json cfg = store.load();
    EXPECT_EQ(cfg["service"]["mqtt_pass"], "");
    cfg["chart"]["range"] = "wide";
    store.save(cfg);
    EXPECT_TRUE(store.password_stored()) << "an unrelated save asks nothing of the store";
    cfg["service"]["mqtt_pass"] = "typed";
    EXPECT_NO_THROW(store.save(cfg));
    EXPECT_FALSE(store.password_stored());
    EXPECT_EQ(testing::slurp(home / "agent.json").find("typed"), std::string::npos);
}

}  // namespace
}  // namespace tavrelo::config
