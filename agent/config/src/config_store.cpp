#include "tavrelo/config/config_store.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "tavrelo/atomic_file.hpp"
#include "tavrelo/config/config_error.hpp"

namespace tavrelo::config {
namespace {

// The service section's broker password when the tree can hold one.
Json* password_slot(Json& cfg) {
    if (!cfg.is_object())
        return nullptr;
    const auto service = cfg.find("service");
    if (service == cfg.end() || !service->is_object())
        return nullptr;
    return &(*service)["mqtt_pass"];
}

const Json* password_slot(const Json& cfg) {
    if (!cfg.is_object())
        return nullptr;
    const auto service = cfg.find("service");
    if (service == cfg.end() || !service->is_object())
        return nullptr;
    const auto pass = service->find("mqtt_pass");
    return pass == service->end() ? nullptr : &*pass;
}

}  // namespace

ConfigStore::ConfigStore(std::filesystem::path home, CredentialStore& secrets)
    : home_(std::move(home)), config_path_(home_ / "agent.json"), secrets_(secrets) {}

Json ConfigStore::load() {
    // A missing file is no fault (the first start has none), and a directory
    // in its place holds nothing to keep; one that is there but cannot be
    // read must never be replaced.
    const std::string text = read_file(config_path_, unreadable_);
    Json cfg = deep_merge(DEFAULTS(), parse_config_text(text));
    damaged_ = config_text_damaged(text);
    damaged_copy_.clear();
    if (damaged_) {
        const std::filesystem::path copy = home_ / "agent.json.damaged";
        if (write_file_atomically(copy, text).empty())
            damaged_copy_ = copy;
        if (const auto code = salvage_pairing_code(text))
            cfg["service"]["pairing"] = *code;
    }
    Json* pass = password_slot(cfg);
    if (pass == nullptr)
        return cfg;  // a "service" that is no object: nothing to do

    if (pass->is_string() && !pass->get<std::string>().empty()) {
        // A password left in the file by an older version (or by an operator
        // without a credential store): move it to the store, and rewrite the
        // file without it only once the store has it. Otherwise the file's
        // copy is the only one, and it stays.
        synced_ = pass->get<std::string>();
        kept_in_file_ = !secrets_.write(synced_);
        if (!kept_in_file_) {
            try {
                save(cfg);
            } catch (const std::exception&) {
            }
        }
        return cfg;
    }
    *pass = secrets_.read().value_or(std::string());
    synced_ = pass->get<std::string>();
    return cfg;
}

void ConfigStore::save(const Json& cfg) {
    write_prepared(prepare_save(cfg));
}

PreparedSave ConfigStore::prepare_save(const Json& cfg) {
    if (!unreadable_.empty()) {
        throw ConfigError(ConfigErrorKind::WriteFile,
                          config_path_.string() + " не читается (" + unreadable_ +
                              ") — файл не заменяется");
    }
    std::error_code ec;
    std::filesystem::create_directories(home_, ec);
    if (ec) {
        throw ConfigError(ConfigErrorKind::CreateDirectory,
                          "не удалось создать папку " + home_.string() + ": " + ec.message());
    }
    sync_password(cfg);
    return {config_path_,
            kept_in_file_ ? config_file_text_with_password(cfg) : config_file_text(cfg)};
}

void ConfigStore::sync_password(const Json& cfg) {
    const Json* pass = password_slot(cfg);
    // Only a usable string speaks for the password; a damaged tree must not
    // delete what the operator stored.
    if (pass == nullptr || !pass->is_string())
        return;
    const std::string wanted = pass->get<std::string>();
    if (wanted == synced_) {
        // Nothing new; a password still waiting in the file tries again.
        if (kept_in_file_ && secrets_.write(wanted))
            kept_in_file_ = false;
        return;
    }
    // The operator's new password (or none). The file's old copy, if any,
    // belongs to the password being replaced.
    kept_in_file_ = false;
    password_stored_ = wanted.empty() ? secrets_.remove() : secrets_.write(wanted);
    if (password_stored_)
        synced_ = wanted;
}

void ConfigStore::write_prepared(const PreparedSave& save) {
    const std::string error = write_file_atomically(save.path, save.text);
    if (error.empty())
        return;
    const bool renaming = error.rfind("rename", 0) == 0;
    throw ConfigError(renaming ? ConfigErrorKind::Rename : ConfigErrorKind::WriteFile,
                      "не удалось записать " + save.path.string() + ": " + error);
}

}  // namespace tavrelo::config
