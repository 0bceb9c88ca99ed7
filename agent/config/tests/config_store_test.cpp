// ConfigStore against the real Secret Service (run under with-keyring.sh).
#include "tavrelo/config/config_store.hpp"

#include "keychain_env.hpp"
#include "tavrelo/config/config_error.hpp"

namespace tavrelo::config {
namespace {

using testing::slurp;
using testing::spit;

// Gives each test an empty home and a keychain entry of its own, cleared before the test body
// runs.
class ConfigStoreTest : public testing::TempHome {
  protected:
    void SetUp() override {
        // Must come first: it fills in home, and the entry's key is derived from that path.
        TempHome::SetUp();
        secrets = std::make_unique<KeychainStore>("TAVRELO Vadozu test",
                                                  credential_key_for(home.string()));
        // Removing an entry that does not exist has to succeed, so a false here means the store
        // cannot be reached.
        ASSERT_TRUE(secrets->remove()) << "the test needs a reachable Secret Service";
    }
    // A pointer, because the store can be built only once home is known in SetUp.
    std::unique_ptr<KeychainStore> secrets;
};

// The password comes back as "", as in the defaults, because the store was emptied in SetUp.
// Loading alone must not create the file.
TEST_F(ConfigStoreTest, NoFileLoadsTheDefaultsAndWritesNothing) {
    ConfigStore store(home, *secrets);
    const Json cfg = store.load();
    EXPECT_EQ(cfg, DEFAULTS());
    EXPECT_FALSE(std::filesystem::exists(home / "agent.json"));
}

TEST_F(ConfigStoreTest, SaveWritesTheFileAndThePasswordToTheStore) {
    ConfigStore store(home, *secrets);
    Json cfg = store.load();
    cfg["service"]["mqtt_pass"] = "broker-pw";
    cfg["artnet"]["channels"][0]["name"] = "Холодный белый";
    store.save(cfg);

    const std::string text = slurp(home / "agent.json");
    EXPECT_EQ(text, config_file_text(cfg));
    EXPECT_NE(text.find("\"name\": \"Холодный белый\""), std::string::npos) << "Cyrillic as UTF-8";
    EXPECT_EQ(text.find("broker-pw"), std::string::npos);
    EXPECT_NE(text.back(), '\n');
    for (const auto& entry : std::filesystem::directory_iterator(home)) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
            << "temporary file left behind: " << entry.path();
    }
    // The read returns an optional, so an unreachable store (nullopt) fails this check as a wrong
    // password would.
    EXPECT_EQ(secrets->read(), "broker-pw");

    // A new run finds the password in the store.
    ConfigStore next_run(home, *secrets);
    EXPECT_EQ(next_run.load()["service"]["mqtt_pass"], "broker-pw");
}

// The move happens in load itself, with no save: the password goes to the store and the file is
// rewritten without it, now filled up with the defaults.
TEST_F(ConfigStoreTest, PasswordFoundInTheFileMovesToTheStore) {
    spit(home / "agent.json", R"({"service": {"mqtt_pass": "old-pw", "login": "lab"}})");
    ConfigStore store(home, *secrets);
    const Json cfg = store.load();
    EXPECT_EQ(cfg["service"]["mqtt_pass"], "old-pw");
    EXPECT_EQ(secrets->read(), "old-pw");
    const std::string text = slurp(home / "agent.json");
    EXPECT_EQ(text.find("mqtt_pass"), std::string::npos);
    EXPECT_EQ(text, config_file_text(cfg));
}

// In the file, pairing stands before address. After the merge address takes its place from the
// defaults and pairing goes last, while mqtt_pass is missing from the list because the file text
// never carries it.
TEST_F(ConfigStoreTest, UnknownKeysSurviveAndFollowTheDefaults) {
    spit(home / "agent.json",
         R"({"service": {"pairing": "ABCD-1234", "address": "https://lab.example"},
                                   "extra": [1, 2]})");
    ConfigStore store(home, *secrets);
    store.save(store.load());
    const Json written = Json::parse(slurp(home / "agent.json"));
    std::vector<std::string> service_keys;
    for (const auto& [key, value] : written["service"].items())
        service_keys.push_back(key);
    EXPECT_EQ(service_keys,
              (std::vector<std::string>{"address", "login", "mqtt_port", "mqtt_user", "pairing"}));
    EXPECT_EQ(written["service"]["address"], "https://lab.example");
    EXPECT_EQ(written["extra"], Json::parse("[1, 2]"));
    // First and last occurrence are the same, so the unknown section was written once and not
    // repeated.
    EXPECT_EQ(json::dump_one_line(written).rfind("\"extra\""),
              json::dump_one_line(written).find("\"extra\""));
}

TEST_F(ConfigStoreTest, EmptyPasswordDeletesTheEntry) {
    ConfigStore store(home, *secrets);
    Json cfg = store.load();
    cfg["service"]["mqtt_pass"] = "pw";
    store.save(cfg);
    // This tree was loaded while the store answered, so an empty password is a wish to delete it.
    // The test with the unread password below is the opposite case.
    cfg["service"]["mqtt_pass"] = "";
    store.save(cfg);
    // An empty string means the store answered and holds nothing; nullopt would mean it could not
    // be asked.
    EXPECT_EQ(secrets->read(), "");
}

// The key is derived from the home path, so two agents under one user do not overwrite each
// other's password.
TEST_F(ConfigStoreTest, EachHomeHasItsOwnEntry) {
    const tavrelo::testing::ScratchDir other_scratch("tavrelo-home");
    const auto& other_home = other_scratch.path();
    KeychainStore other_secrets("TAVRELO Vadozu test", credential_key_for(other_home.string()));
    ConfigStore a(home, *secrets);
    ConfigStore b(other_home, other_secrets);
    Json cfg_a = a.load();
    Json cfg_b = b.load();
    cfg_a["service"]["mqtt_pass"] = "pw-a";
    cfg_b["service"]["mqtt_pass"] = "pw-b";
    a.save(cfg_a);
    b.save(cfg_b);
    EXPECT_EQ(secrets->read(), "pw-a");
    EXPECT_EQ(other_secrets.read(), "pw-b");
    // The entry lives in the keychain, not in the directory, so removing the directory would leave
    // it behind.
    other_secrets.remove();
    std::filesystem::remove_all(other_home);
}

// With a string in place of the section the tree has no mqtt_pass at all. A missing password must
// not be taken for an empty one, which would delete the entry.
TEST_F(ConfigStoreTest, DamagedServiceSectionNeverDeletesTheStoredPassword) {
    ASSERT_TRUE(secrets->write("keep-me"));
    spit(home / "agent.json", R"({"service": "garbage", "artnet": {"port": "x"}})");
    ConfigStore store(home, *secrets);
    const Json cfg = store.load();
    // deep_merge lets the scalar replace the whole default section, so the damage is still visible
    // in the loaded tree.
    EXPECT_EQ(cfg["service"], "garbage");
    EXPECT_EQ(slurp(home / "agent.json"), R"({"service": "garbage", "artnet": {"port": "x"}})")
        << "the file stays as it is until the next save";
    store.save(cfg);
    EXPECT_EQ(secrets->read(), "keep-me");
}

// The real store, out of reach while `down` holds: a locked keyring at
// start that opens later in the run.
class FlakyStore final : public CredentialStore {
  public:
    // Only a reference is kept, so the real store must outlive this one.
    explicit FlakyStore(CredentialStore& real) : real_(real) {}
    std::optional<std::string> read() override {
        return down ? std::nullopt : real_.read();
    }
    // While down, the call fails without touching the real store, so what it holds can still be
    // checked afterwards.
    bool write(const std::string& secret) override { return !down && real_.write(secret); }
    bool remove() override { return !down && real_.remove(); }
    bool down = true;

  private:
    CredentialStore& real_;
};

// The tree holds "" both here and after a deliberate clearing. What differs is that load could not
// read the store, so load and save must go through the same ConfigStore for it to know.
TEST_F(ConfigStoreTest, APasswordUnreadAtStartIsNeverDeletedByALaterSave) {
    ASSERT_TRUE(secrets->write("keep-me"));
    FlakyStore flaky(*secrets);
    ConfigStore store(home, flaky);
    Json cfg = store.load();
    EXPECT_EQ(cfg["service"]["mqtt_pass"], "") << "could not be read";
    flaky.down = false;  // the keyring opens
    cfg["chart"]["range"] = "wide";
    store.save(cfg);
    EXPECT_EQ(secrets->read(), "keep-me");
    // The store counts as holding a password although the tree being saved shows none.
    EXPECT_TRUE(store.password_stored());
}

// As long as the store refuses the password, the file is its only home and must keep it. The next
// save tries the move again and strips the file only after the store has accepted.
TEST_F(ConfigStoreTest, AFilePasswordMovesOnceTheStoreTakesIt) {
    spit(home / "agent.json", R"({"service": {"mqtt_pass": "from-file"}})");
    FlakyStore flaky(*secrets);
    ConfigStore store(home, flaky);
    Json cfg = store.load();
    EXPECT_TRUE(store.password_kept_in_file());
    EXPECT_NE(slurp(home / "agent.json").find("from-file"), std::string::npos);
    flaky.down = false;
    store.save(cfg);
    EXPECT_FALSE(store.password_kept_in_file());
    EXPECT_EQ(secrets->read(), "from-file");
    EXPECT_EQ(slurp(home / "agent.json").find("from-file"), std::string::npos);
}

// A file cut off by another program: its text is kept aside before the
// first save replaces it, and the site keeps its pairing code.
TEST_F(ConfigStoreTest, DamagedFileIsCopiedAsideAndItsPairingCodeKept) {
    // The cut falls inside the address, so the text does not parse, but the pairing code before it
    // is complete and can be salvaged.
    const std::string cut = R"({"service": {"pairing": "TAV-KEEP", "address": "https://la)";
    spit(home / "agent.json", cut);
    ConfigStore store(home, *secrets);
    Json cfg = store.load();
    EXPECT_TRUE(store.was_damaged());
    EXPECT_EQ(store.damaged_copy(), home / "agent.json.damaged");
    // The copy is made during load, before a save could replace the only text there is.
    EXPECT_EQ(slurp(home / "agent.json.damaged"), cut);
    EXPECT_EQ(cfg["service"]["pairing"], "TAV-KEEP");
    store.save(cfg);
    EXPECT_EQ(parse_config_text(slurp(home / "agent.json"))["service"]["pairing"], "TAV-KEEP");

    // A sound file afterwards is no damage, and the copy is left as it was.
    ConfigStore again(home, *secrets);
    again.load();
    EXPECT_FALSE(again.was_damaged());
    EXPECT_EQ(slurp(home / "agent.json.damaged"), cut);
}

// A regular file stands where a parent directory is needed, so creating the home fails even for
// root, whom permission bits would not stop.
TEST_F(ConfigStoreTest, UnwritableHomeFailsToTheCallerWithAMessage) {
    spit(home / "occupied", "a file where the home directory should be");
    ConfigStore store(home / "occupied" / "agent-home", *secrets);
    try {
        store.save(DEFAULTS());
        FAIL() << "save must fail";
    } catch (const ConfigError& e) {
        EXPECT_EQ(e.kind(), ConfigErrorKind::CreateDirectory);
        EXPECT_NE(std::string(e.what()).find("agent-home"), std::string::npos);
    }
}

TEST_F(ConfigStoreTest, FailedWriteLeavesTheOldFileUntouched) {
    spit(home / "agent.json", "{\"chart\": {\"range\": \"380-780\"}}");
    ConfigStore store(home, *secrets);
    Json cfg = store.load();
    cfg["chart"]["range"] = "auto";
    {
        // A full disk, as root can meet it too: every write beyond 4 bytes
        // fails with EFBIG.
        const tavrelo::testing::FileSizeLimit full_disk(4);
        EXPECT_THROW(store.save(cfg), ConfigError);
    }
    // The exact old text shows two things: load did not rewrite a file that holds no password, and
    // the failed save did not cut the file to its first 4 bytes.
    EXPECT_EQ(slurp(home / "agent.json"), "{\"chart\": {\"range\": \"380-780\"}}");
}

}  // namespace
}  // namespace tavrelo::config
