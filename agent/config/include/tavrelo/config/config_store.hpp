#pragma once
// Loading and saving the configuration of one agent home, with the broker
// password kept in a credential store. The free functions load()/save() use
// one of these for HOME; tests make their own.
#include <filesystem>
#include <string>

#include "tavrelo/config/config.hpp"
#include "tavrelo/config/credential_store.hpp"

namespace tavrelo::config {

class ConfigStore {
  public:
    ConfigStore(std::filesystem::path home, CredentialStore& secrets);

    Json load();
    void save(const Json& cfg);
    // save() in its two halves: the credential store and the bytes now, the
    // file when the caller's writer gets to it.
    PreparedSave prepare_save(const Json& cfg);
    static void write_prepared(const PreparedSave& save);

    // Whether the broker password of the tree, as of the last save, is in
    // the credential store (or asked nothing of it). False when the store
    // refused a new password: it then lives only in memory for this run.
    bool password_stored() const { return password_stored_; }
    // A password found in agent.json that the store could not take stays in
    // the file, and is moved at the first save that the store accepts.
    bool password_kept_in_file() const { return kept_in_file_; }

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
    void sync_password(const Json& cfg);

    std::filesystem::path home_;
    std::filesystem::path config_path_;
    CredentialStore& secrets_;
    // The tree's password as last put there or matched with the store: only
    // a change from it is the operator's wish. A password that could not be
    // read at start ("" in the tree) must never make a later unrelated save
    // delete the stored entry.
    std::string synced_;
    bool kept_in_file_ = false;
    bool password_stored_ = true;
    bool damaged_ = false;
    std::string unreadable_;
    std::filesystem::path damaged_copy_;
};

}  // namespace tavrelo::config
