#include "tavrelo/config/config_store.hpp"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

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

// An answer of the credential store that its waiter may stop waiting for.
template <class T>
class BoundedAnswer {
  public:
    void give(T value) {
        std::function<void(const T&)> late;
        {
            std::lock_guard lock(mutex_);
            value_ = std::move(value);
            late = std::move(late_);
        }
        arrived_.notify_all();
        if (late)
            late(*value_);  // written once, before anyone could see it
    }
    // The answer when it comes within `limit`; else nullopt, and `late`
    // gets it whenever it comes.
    std::optional<T> wait(std::chrono::milliseconds limit, std::function<void(const T&)> late) {
        std::unique_lock lock(mutex_);
        if (arrived_.wait_for(lock, limit, [this] { return value_.has_value(); }))
            return value_;
        late_ = std::move(late);
        return std::nullopt;
    }

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::optional<T> value_;
    std::function<void(const T&)> late_;
};

}  // namespace

struct ConfigStore::Secrets {
    mutable std::mutex mutex;
    // The tree's password as last put there or matched with the store: only
    // a change from it is the operator's wish. A password that could not be
    // read at start ("" in the tree) must never make a later unrelated save
    // delete the stored entry.
    std::string synced;
    bool kept_in_file = false;
    bool password_stored = true;
    // A save changed the password since load(): a late read is stale.
    bool changed = false;
    std::optional<std::string> late_password;
    std::function<void(const std::string&)> take_late;

    void arrived_late(const std::string& password) {
        std::function<void(const std::string&)> take;
        {
            std::lock_guard lock(mutex);
            if (changed || password.empty())
                return;
            // `synced` stays "": until the caller puts the password in its
            // tree, a save of the tree without it must not delete it. The
            // first save after that stores the same password again.
            late_password = password;
            take = take_late;
        }
        if (take)
            take(password);
    }
};

ConfigStore::ConfigStore(std::filesystem::path home, CredentialStore& secrets,
                         std::chrono::milliseconds start_wait)
    : home_(std::move(home)),
      config_path_(home_ / "agent.json"),
      secrets_(secrets),
      start_wait_(start_wait),
      state_(std::make_shared<Secrets>()) {}

bool ConfigStore::password_stored() const {
    std::lock_guard lock(state_->mutex);
    return state_->password_stored;
}

bool ConfigStore::password_kept_in_file() const {
    std::lock_guard lock(state_->mutex);
    return state_->kept_in_file;
}

void ConfigStore::on_late_password(std::function<void(const std::string&)> take) {
    std::optional<std::string> already;
    {
        std::lock_guard lock(state_->mutex);
        state_->take_late = take;
        if (!state_->changed)
            already = state_->late_password;
    }
    if (already && take)
        take(*already);
}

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
        // A store that answers late keeps the file's copy for now; the
        // next save tries again.
        const std::string password = pass->get<std::string>();
        auto stored = std::make_shared<BoundedAnswer<bool>>();
        secrets_.write_async(password, [stored](bool ok) { stored->give(ok); });
        const bool moved = stored->wait(start_wait_, {}).value_or(false);
        {
            std::lock_guard lock(state_->mutex);
            state_->synced = password;
            state_->kept_in_file = !moved;
        }
        if (moved) {
            try {
                save(cfg);
            } catch (const std::exception&) {
            }
        }
        return cfg;
    }
    {
        std::lock_guard lock(state_->mutex);
        state_->changed = false;
        state_->late_password.reset();
    }
    // A locked keyring may ask its owner first; the run starts without the
    // password and takes it when it comes (on_late_password).
    auto read = std::make_shared<BoundedAnswer<std::optional<std::string>>>();
    secrets_.read_async(
        [read](std::optional<std::string> secret) { read->give(std::move(secret)); });
    const auto answer =
        read->wait(start_wait_, [state = state_](const std::optional<std::string>& secret) {
            if (secret)
                state->arrived_late(*secret);
        });
    *pass = answer && *answer ? **answer : std::string();
    std::lock_guard lock(state_->mutex);
    state_->synced = pass->get<std::string>();
    return cfg;
}

void ConfigStore::save(const Json& cfg) {
    write_prepared(prepare_save(cfg));
}

PreparedSave ConfigStore::prepare_save(const Json& cfg) {
    sync_password(cfg);
    return prepare_file(cfg);
}

PreparedSave ConfigStore::prepare_file(const Json& cfg) {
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
    std::optional<std::string> kept;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->kept_in_file)
            kept = state_->synced;
    }
    if (!kept)
        return {config_path_, config_file_text(cfg)};
    // The password the file already holds, whatever the tree says meanwhile:
    // a new one goes to the store first, never into the file.
    Json with_kept = cfg;
    if (Json* pass = password_slot(with_kept))
        *pass = *kept;
    return {config_path_, config_file_text_with_password(with_kept)};
}

bool ConfigStore::password_sync_needed(const Json& cfg) const {
    const Json* pass = password_slot(cfg);
    if (pass == nullptr || !pass->is_string())
        return false;
    std::lock_guard lock(state_->mutex);
    return pass->get<std::string>() != state_->synced || state_->kept_in_file;
}

void ConfigStore::sync_password(const Json& cfg) {
    const Json* pass = password_slot(cfg);
    // Only a usable string speaks for the password; a damaged tree must not
    // delete what the operator stored.
    if (pass == nullptr || !pass->is_string())
        return;
    const std::string wanted = pass->get<std::string>();
    // The store may wait for a person; never under the lock, which a late
    // answer needs.
    std::unique_lock lock(state_->mutex);
    if (wanted == state_->synced) {
        // Nothing new; a password still waiting in the file tries again.
        if (state_->kept_in_file) {
            lock.unlock();
            const bool moved = secrets_.write(wanted);
            lock.lock();
            if (moved)
                state_->kept_in_file = false;
        }
        return;
    }
    // The operator's new password (or none). The file's old copy, if any,
    // belongs to the password being replaced.
    state_->kept_in_file = false;
    state_->changed = true;
    lock.unlock();
    const bool stored = wanted.empty() ? secrets_.remove() : secrets_.write(wanted);
    lock.lock();
    state_->password_stored = stored;
    if (stored)
        state_->synced = wanted;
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
