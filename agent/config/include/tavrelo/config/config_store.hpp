#pragma once
// Loading and saving the configuration of one agent home, with the broker
// password kept in a credential store. The free functions load()/save() use
// one of these for HOME; tests make their own.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "tavrelo/config/config.hpp"
#include "tavrelo/config/credential_store.hpp"

namespace tavrelo::config {

class ConfigStore {
  public:
    // load() waits at most `start_wait` for the credential store, so that a
    // keyring prompt nobody answers does not hold up the start; a save waits
    // as long as the store itself does. load() runs on the thread that
    // starts the agent, saves on one worker at a time.
    ConfigStore(std::filesystem::path home, CredentialStore& secrets,
                std::chrono::milliseconds start_wait = std::chrono::seconds(2));

    Json load();
    void save(const Json& cfg);
    // save() in its two halves: the credential store and the bytes (on the
    // saving worker: the store may wait for a person), then the file.
    PreparedSave prepare_save(const Json& cfg);
    static void write_prepared(const PreparedSave& save);
    // The two halves apart, so that the file never waits for a person at
    // the keyring: the file's bytes with the password where it is now (in
    // the file only while it is kept there: the kept one, never a new one),
    // and whether the tree's password asks anything of the store, and the
    // store brought up to date with it.
    PreparedSave prepare_file(const Json& cfg);
    bool password_sync_needed(const Json& cfg) const;
    void sync_password(const Json& cfg);

    // Whether the broker password of the tree, as of the last save, is in
    // the credential store (or asked nothing of it). False when the store
    // refused a new password: it then lives only in memory for this run.
    bool password_stored() const;
    // A password found in agent.json that the store could not take stays in
    // the file, and is moved at the first save that the store accepts.
    bool password_kept_in_file() const;
    // The stored password, when the store gave it only after load() had
    // stopped waiting (a keyring unlocked by its owner later): `take` gets
    // it on the store's thread, or at once when it has already come. Not
    // when a save has changed the password meanwhile: the operator's newer
    // one holds. The tree is the caller's to update.
    void on_late_password(std::function<void(const std::string&)> take);

    const std::filesystem::path& config_path() const { return config_path_; }
    // After load: the file held something unreadable (a cut-off write by
    // another program, an editor's slip). Its text was copied aside, as
    // "agent.json.damaged" (empty path when even that failed), before the
    // first save could replace it, and its pairing code kept if it had one.
    bool was_damaged() const { return damaged_; }
    // After load: agent.json exists but could not be read (permission
    // denied after a start with sudo, an I/O error): why, else "". The run
    // goes on with the defaults in memory, and every save is refused, so
    // that the site's identity and settings in the file are never replaced.
    const std::string& unreadable() const { return unreadable_; }
    const std::filesystem::path& damaged_copy() const { return damaged_copy_; }

  private:
    struct Secrets;

    std::filesystem::path home_;
    std::filesystem::path config_path_;
    CredentialStore& secrets_;
    std::chrono::milliseconds start_wait_;
    // What is known of the password, shared with answers that come late.
    std::shared_ptr<Secrets> state_;
    bool damaged_ = false;
    std::string unreadable_;
    std::filesystem::path damaged_copy_;
};

}  // namespace tavrelo::config
