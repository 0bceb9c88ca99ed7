#pragma once
// Where the broker password lives: the platform's credential store, one
// entry per agent home directory. It never goes into "agent.json".
#include <chrono>
#include <functional>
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
    // The same read without waiting for it: `done` gets its answer whenever
    // the store gives one, on a thread of the store's choosing. This one
    // reads at once and answers before it returns.
    virtual void read_async(std::function<void(std::optional<std::string>)> done);
    // write() in the same way: `done(stored)`.
    virtual void write_async(const std::string& secret, std::function<void(bool)> done);
};

// QtKeychain: Secret Service on Linux, Keychain on macOS, Credential Manager
// on Windows. The jobs run one after the other on a keyring thread of their
// own. read(), write() and remove() block their caller (never the UI thread:
// saves call them on a worker) for at most `bound`, long enough for a person
// to answer a keyring's unlock prompt; a job past its bound is reported as
// unreachable but goes on, so a prompt answered later still stores what was
// asked, and later jobs queue behind it. Needs a QCoreApplication; without
// one the store is unreachable.
class KeychainStore final : public CredentialStore {
  public:
    KeychainStore(std::string service, std::string key,
                  std::chrono::milliseconds bound = std::chrono::seconds(90));
    std::optional<std::string> read() override;
    bool write(const std::string& secret) override;
    bool remove() override;
    // `done` runs on the keyring thread.
    void read_async(std::function<void(std::optional<std::string>)> done) override;
    void write_async(const std::string& secret, std::function<void(bool)> done) override;

  private:
    std::optional<std::string> run(int op, const std::string& secret);

    std::string service_;
    std::string key_;
    std::chrono::milliseconds bound_;
};

// The entry name for an agent home: one entry per home directory.
std::string credential_key_for(const std::string& home);

}  // namespace tavrelo::config
