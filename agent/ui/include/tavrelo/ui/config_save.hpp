#pragma once
#include <functional>
#include <string>

#include <QObject>

#include "tavrelo/config/config.hpp"
#include "tavrelo/ui/app_state.hpp"

namespace tavrelo {

// Saves the whole configuration tree: the credential store on the config
// saver (a keyring may wait for its owner to unlock it), then the file on
// the disk writer, so the UI thread never waits for either.
// A save that fails (read-only or full agent home, a keychain error) writes
// one hub line "настройки не сохранены: {error}" with tag "bad"; the new
// value stays in the tree and goes out with the next save that works.
//
// `then(saved)` runs on the UI thread once the file is written or has
// failed, while `receiver` (when given) still exists: a step that depends
// on the save goes on there, and no further when it failed. Saves land in
// the order they were asked for.
using SaveDone = std::function<void(bool saved)>;
void save_config(AppState* hub, const config::Json& cfg, QObject* receiver = nullptr,
                 SaveDone then = {});

// Hands `write` (I/O that returns "" or its failure) to the disk writer;
// `done(error)` then runs on the UI thread while `receiver` still exists.
using WriteDone = std::function<void(const std::string& error)>;
void write_on_disk(std::string what, std::function<std::string()> write, QObject* receiver,
                   WriteDone done);

// Today's daily log gets "{tag}: {text}" stamped now, written by the disk
// writer; a line that cannot be written is lost and the agent goes on.
void write_daily_log(const QString& text, const QString& tag);

}  // namespace tavrelo
