#pragma once
// Where the broker password lives: the platform's credential store, one
// entry per agent home directory. It never goes into "agent.json".
#include <chrono>
#include <optional>
#include <string>

namespace tavrelo::config {

class CredentialStore {
  public:
    virtual ~CredentialStore() = default;
    // The stored secret, "" when nothing is stored, nullopt when the store
    // cannot be reached.
    virtual std::optional<std::string> read() = 0;
    // Stores `secret`, replacing any earlier one; false when unreachable.
    virtual bool write(const std::string& secret) = 0;
    // Deletes the entry (nothing stored is fine); false when unreachable.
    virtual bool remove() = 0;
};

// QtKeychain: Secret Service on Linux, Keychain on macOS, Credential Manager
// on Windows. Every job is waited for at most `bound`: a locked keyring may
// open a password prompt that nobody answers, and start-up must not freeze
// on it. After one time-out the store counts as unreachable for the run.
// Needs a QCoreApplication; without one the store is unreachable.
class KeychainStore final : public CredentialStore {
  public:
    KeychainStore(std::string service, std::string key,
                  std::chrono::milliseconds bound = std::chrono::milliseconds(2000));
    std::optional<std::string> read() override;
    bool write(const std::string& secret) override;
    bool remove() override;

  private:
    std::string service_;
    std::string key_;
    std::chrono::milliseconds bound_;
    bool gave_up_ = false;
};

// The entry name for an agent home: one entry per home directory.
std::string credential_key_for(const std::string& home);

}  // namespace tavrelo::config
