// Without a reachable credential store the password lives in memory for the
// run, and saving goes on. Run with a session bus address that leads nowhere.
#include "tavrelo/config/config_store.hpp"

#include "keychain_env.hpp"
#include "tavrelo/config/config_error.hpp"

#include <sys/wait.h>
#include <unistd.h>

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

// The file's reader in the forked child below: no credential store at all,
// as here, so nothing but the file is under test.
class NoStore : public CredentialStore {
  public:
    std::optional<std::string> read() override { return std::nullopt; }
    bool write(const std::string&) override { return false; }
    bool remove() override { return false; }
};

// What the agent does with an agent.json it cannot read, as the account
// that runs it: 0 when it took the defaults and refused to save over the
// file, naming it and the reason; another number for the first thing that
// went wrong.
int load_and_try_to_save(const std::filesystem::path& home) {
    NoStore none;
    ConfigStore store(home, none);
    Json cfg = store.load();
    if (store.unreadable().empty())
        return 2;
    if (cfg != DEFAULTS())
        return 3;  // nothing of the file can have come through
    cfg["service"]["pairing"] = "TAV-NEW1";
    try {
        store.save(cfg);
        return 4;
    } catch (const ConfigError& e) {
        const std::string said = e.what();
        if (said.find("agent.json") == std::string::npos ||
            said.find(store.unreadable()) == std::string::npos)
            return 5;
    }
    return 0;
}

// After one start with sudo, agent.json belongs to root and the operator's
// account cannot read it. The file holds the site's identity: it is never
// replaced. Run as root, the agent's side runs as "nobody" in a child.
TEST_F(UnreachableStore, AnExistingFileThatCannotBeReadIsNeverReplaced) {
    const std::string kept = R"({"service": {"pairing": "TAV-KEEP"}, "chart": {"range": "wide"}})";
    testing::spit(home / "agent.json", kept);
    int status = 0;
    if (::geteuid() == 0) {
        // The home is open to the child, so only the fix stops the save.
        std::filesystem::permissions(home, std::filesystem::perms::all);
        std::filesystem::permissions(home / "agent.json", std::filesystem::perms::owner_read |
                                                              std::filesystem::perms::owner_write);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
            ::_exit(dropped ? load_and_try_to_save(home) : 9);
        }
        int wait_status = 0;
        ASSERT_EQ(::waitpid(child, &wait_status, 0), child);
        ASSERT_TRUE(WIFEXITED(wait_status));
        status = WEXITSTATUS(wait_status);
    } else {
        std::filesystem::permissions(home / "agent.json", std::filesystem::perms::none);
        status = load_and_try_to_save(home);
        std::filesystem::permissions(home / "agent.json", std::filesystem::perms::owner_read |
                                                              std::filesystem::perms::owner_write);
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(testing::slurp(home / "agent.json"), kept);
    EXPECT_EQ(tavrelo::testing::names_in(home), std::vector<std::string>{"agent.json"})
        << "no temporary or damaged copy either";
}

}  // namespace
}  // namespace tavrelo::config
