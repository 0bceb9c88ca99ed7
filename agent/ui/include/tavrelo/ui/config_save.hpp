#pragma once
#include "tavrelo/config/config.hpp"
#include "tavrelo/ui/app_state.hpp"

namespace tavrelo {

// Saves the whole configuration tree. A save that fails (read-only or full
// agent home, a keychain error) never stops a screen: it writes one hub line
// "настройки не сохранены: {error}" with tag "bad" and returns false; the
// new value stays in the tree and goes out with the next save that works.
bool save_config(AppState* hub, const config::Json& cfg);

}  // namespace tavrelo
