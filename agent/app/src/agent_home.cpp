#include <cstdlib>

#include "tavrelo/app/startup.hpp"
#include "tavrelo/config/config.hpp"

namespace tavrelo::app {

// Resolved afresh, not through the configuration component: the self-test
// and the crash guard must work even when that component is what failed.
// The same rule as the configuration's HOME(), so that crash.log lands where
// the configuration lives also when $HOME is unset.
std::filesystem::path own_agent_home() {
    return config::resolve_home(std::getenv("TAVRELO_AGENT_HOME"), config::user_home());
}

}  // namespace tavrelo::app
