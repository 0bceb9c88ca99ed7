#pragma once
// Loading and saving the configuration of one agent home, with the broker
// password kept in a credential store. The free functions load()/save() use
// one of these for HOME; tests make their own.
#include <filesystem>
#include <optional>
#include <string>

#include "tavrelo/config/config.hpp"
#include "tavrelo/config/credential_store.hpp"

namespace tavrelo::config {

class ConfigStore {
  public:
    ConfigStore(std::filesystem::path home, CredentialStore& secrets);

    Json load();
    void save(const Json& cfg);

    const std::filesystem::path& config_path() const { return config_path_; }

  private:
    void sync_password(const Json& cfg);
    void write_atomically(const std::string& text);

    std::filesystem::path home_;
    std::filesystem::path config_path_;
    CredentialStore& secrets_;
    // What the store holds as far as this run knows; nullopt until read.
    std::optional<std::string> stored_;
};

}  // namespace tavrelo::config
