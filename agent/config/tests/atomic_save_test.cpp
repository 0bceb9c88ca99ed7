// agent.json under a writer that is killed at any moment, many times: the
// file is always the old or the new configuration, never empty or cut.
#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "tavrelo/config/config.hpp"
#include "tavrelo/config/config_store.hpp"
#include "tavrelo/testing/scratch_dir.hpp"

namespace tavrelo::config {
namespace {

// No credential store at all: the trees below carry no password, so the
// store is never asked.
class NoStore final : public CredentialStore {
  public:
    std::optional<std::string> read() override { return std::nullopt; }
    bool write(const std::string&) override { return false; }
    bool remove() override { return false; }
};

Json tree_named(const std::string& name) {
    Json cfg = DEFAULTS();
    cfg["spectrometer"]["name"] = name;
    // Large enough that a write takes a while and a kill lands inside it.
    for (int i = 0; i < 3000; ++i)
        cfg["artnet"]["channels"].push_back({{"name", name}, {"universe", 1}, {"address", 1}});
    return cfg;
}

TEST(AtomicSave, AWriterKilledAtAnyMomentLeavesTheOldOrTheNewFile) {
    const testing::ScratchDir home("tavrelo-kill");
    NoStore none;
    const Json old_tree = tree_named("old");
    const Json new_tree = tree_named("new");
    const std::string old_text = config_file_text(old_tree);
    const std::string new_text = config_file_text(new_tree);
    ConfigStore(home.path(), none).save(old_tree);

    std::mt19937 random(20261215);
    for (int round = 0; round < 40; ++round) {
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            ConfigStore store(home.path(), none);
            for (;;) {
                store.save(new_tree);
                store.save(old_tree);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500 + random() % 20000));
        ::kill(writer, SIGKILL);
        ::waitpid(writer, nullptr, 0);
        const std::string text = testing::slurp(home.path() / "agent.json");
        ASSERT_TRUE(text == old_text || text == new_text)
            << "round " << round << ": " << text.size() << " bytes";
    }
}

}  // namespace
}  // namespace tavrelo::config
