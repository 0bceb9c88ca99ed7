#include <cstdlib>

#include "tavrelo/app/startup.hpp"
#include "tavrelo/config/config.hpp"

namespace tavrelo::app {

// Resolved afresh, not through the configuration component: the self-test
// and the crash guard must work even when that component is what failed.
std::filesystem::path own_agent_home() {
    const char* user_home = std::getenv("HOME");
#ifdef _WIN32
    user_home = std::getenv("USERPROFILE");
#endif
    return config::resolve_home(std::getenv("TAVRELO_AGENT_HOME"),
                                user_home != nullptr ? user_home : ".");
}

}  // namespace tavrelo::app
