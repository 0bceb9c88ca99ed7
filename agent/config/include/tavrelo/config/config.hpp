#pragma once
// Configuration and logs: the agent home directory, "agent.json" with its
// defaults, the deep merge, and the free functions every screen calls.
//
// The configuration tree is a generic JSON object tree. Types are not checked
// by the merge: a consumer reads a value through the typed accessors below,
// which fall back to the default when the file holds something unusable.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tavrelo/json_text.hpp"

namespace tavrelo::config {

using Json = tavrelo::json::Json;

inline constexpr char APP_NAME[] = "TAVRELO Vadozu";
inline constexpr char APP_VERSION[] = "0.6.0";

// The lab service's HTTPS base address until the operator saves another one
// on the Service screen (scheme and host, no path, no trailing slash).
inline constexpr char DEFAULT_SERVICE_ADDRESS[] = "https://lab.tavrelo.ru";

// HOME from the value of TAVRELO_AGENT_HOME and the user's home directory:
// an unset or empty variable means "~/.tavrelo-agent".
std::filesystem::path resolve_home(const char* agent_home_env,
                                   const std::filesystem::path& user_home);

// The user's home directory: $HOME (%USERPROFILE% on Windows), else the
// account's entry in the user database, else the working directory.
// Read afresh at each call.
std::filesystem::path user_home();

// Fixed on first use for the rest of the run.
const std::filesystem::path& HOME();
const std::filesystem::path& CONFIG_PATH();
const std::filesystem::path& LOGS_DIR();

// The defaults, in the order of the written file. Never changed.
const Json& DEFAULTS();

// `override` merged into a copy of `base`: objects merge recursively, any
// other value replaces; new keys go after the existing ones; a null or
// absent override leaves `base` as it is.
Json deep_merge(const Json& base, const Json& override);

// What "agent.json" contributes to the merge: the parsed object, or an empty
// object for text that is not valid JSON (or not UTF-8), for JSON null, and
// for a top-level value that is not an object.
Json parse_config_text(std::string_view text);
// Whether `text` holds something (not just white space) that
// parse_config_text cannot use: a truncated or otherwise damaged file.
bool config_text_damaged(std::string_view text);
// The pairing code in a damaged file's text: the string after the first
// "pairing" member, when it is a plausible code (1..64 letters, digits, "-"
// or "_"). A site's identity must survive a file cut off after it.
std::optional<std::string> salvage_pairing_code(std::string_view text);

// The exact text of "agent.json" for `cfg`: 2-space indent, non-ASCII as
// UTF-8, no newline after the closing brace, and never the broker password.
std::string config_file_text(const Json& cfg);
// The same text with the broker password, for the one case where the file
// is the password's only copy (the credential store refused to take it).
std::string config_file_text_with_password(const Json& cfg);

// Typed reads with the default's value as fallback for an absent section or
// key, or a value of the wrong type.
std::string get_string(const Json& cfg, std::string_view section, std::string_view key);
long long get_int(const Json& cfg, std::string_view section, std::string_view key);
double get_number(const Json& cfg, std::string_view section, std::string_view key);
bool get_bool(const Json& cfg, std::string_view section, std::string_view key);

// The section `name` of `cfg`, ready to be changed in place: created empty
// (at the end) when absent, and replaced by an empty object when the file
// put something else there, such as `"service": 5`. A tree that is not an
// object becomes an empty object first.
Json& section(Json& cfg, std::string_view name);

// Sets `key` of section `name` to `value` through section().
void set_value(Json& cfg, std::string_view name, std::string_view key, Json value);

// The configuration of this run, loaded from CONFIG_PATH with the broker
// password from the platform credential store.
Json load();

// Writes `cfg` whole to CONFIG_PATH atomically and the broker password to the
// credential store. Throws ConfigError when the file cannot be written.
void save(const Json& cfg);

// The same save in two halves, so that the file can be written off the UI
// thread: prepare_save() brings the credential store up to date and gives
// the file's bytes (throws ConfigError when the home cannot be made);
// write_prepared() writes them atomically (throws ConfigError).
struct PreparedSave {
    std::filesystem::path path;
    std::string text;
};
PreparedSave prepare_save(const Json& cfg);
void write_prepared(const PreparedSave& save);
// The halves of prepare_save() apart (see ConfigStore): the file's bytes
// without a word to the credential store, and the store's step, which may
// wait for a person.
PreparedSave prepare_file(const Json& cfg);
bool password_sync_needed(const Json& cfg);
void sync_password(const Json& cfg);

// After a save: whether the broker password is safe in the credential
// store. After load: whether a password from agent.json had to stay there.
bool password_stored();
bool password_kept_in_file();
// The stored broker password when the credential store gave it only after
// load() stopped waiting (see ConfigStore::on_late_password): `take` runs
// on the store's thread.
void on_late_password(std::function<void(const std::string&)> take);
// After load: where the unreadable agent.json found at start was copied
// ("agent.json.damaged"), empty when it was fine or the copy failed; and
// whether it was damaged at all.
bool config_was_damaged();
// After load: why the existing agent.json could not be read, "" when it
// could (see ConfigStore::unreadable).
std::string config_unreadable();
std::filesystem::path damaged_config_copy();

// One line "{HH:MM:SS} [{level}] {message}" appended to today's log in
// LOGS_DIR. Throws ConfigError when the log cannot be written.
void log(std::string_view message, std::string_view level = "info");
// The same line stamped with `when`: the time of the event, however late
// the disk takes it.
void log_at(std::string_view message, std::string_view level,
            std::chrono::system_clock::time_point when);

}  // namespace tavrelo::config
