// The process-wide configuration of HOME, as the screens use it.
#include "tavrelo/config/config.hpp"

#include "tavrelo/config/config_store.hpp"
#include "tavrelo/config/daily_log.hpp"

namespace tavrelo::config {
namespace {

// Forwards the free functions to one ConfigStore and one DailyLog, function-local statics built on
// first use, so loads, saves and queries share one password and damage state. load() comes first:
// it sets what the queries report and whether saves are refused.
ConfigStore& home_store() {
    static KeychainStore secrets(APP_NAME, credential_key_for(HOME().string()));
    // Holds a reference to `secrets`, which is declared first so that it is destroyed after the
    // store.
    static ConfigStore store(HOME(), secrets);
    return store;
}

}  // namespace

Json load() {
    return home_store().load();
}

void save(const Json& cfg) {
    home_store().save(cfg);
}

PreparedSave prepare_save(const Json& cfg) {
    // The credential store is updated before the file's bytes are made, so it may already hold the
    // new password when this throws.
    return home_store().prepare_save(cfg);
}

void write_prepared(const PreparedSave& save) {
    // Static: works from `save` alone and touches no state of the store.
    ConfigStore::write_prepared(save);
}

PreparedSave prepare_file(const Json& cfg) {
    return home_store().prepare_file(cfg);
}

bool password_sync_needed(const Json& cfg) {
    return home_store().password_sync_needed(cfg);
}

void sync_password(const Json& cfg) {
    home_store().sync_password(cfg);
}

bool password_stored() {
    return home_store().password_stored();
}

bool password_kept_in_file() {
    return home_store().password_kept_in_file();
}

void on_late_password(std::function<void(const std::string&)> take) {
    home_store().on_late_password(std::move(take));
}

bool config_was_damaged() {
    return home_store().was_damaged();
}

std::string config_unreadable() {
    return home_store().unreadable();
}

std::filesystem::path damaged_config_copy() {
    return home_store().damaged_copy();
}

namespace {

const DailyLog& daily_log() {
    static const DailyLog daily(LOGS_DIR());
    return daily;
}

}  // namespace

void log(std::string_view message, std::string_view level) {
    daily_log().write(message, level);
}

void log_at(std::string_view message, std::string_view level,
            std::chrono::system_clock::time_point when) {
    // `when` also picks the file: an event of 23:59:59 written after midnight goes to the earlier
    // day's log.
    daily_log().write_at(message, level, when);
}

}  // namespace tavrelo::config
