/*
 * Decides where the agent keeps its files: an environment override wins, else a dot directory in
 * the user's home, and the configuration and logs sit under that one root. The root and both paths
 * are fixed at first use, so the variable must be set before then.
 */
#include <cstdlib>

#include "tavrelo/config/config.hpp"

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

namespace tavrelo::config {

std::filesystem::path user_home() {
#ifdef _WIN32
    if (const char* profile = std::getenv("USERPROFILE"); profile && *profile)
        return profile;
#else
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
#endif
    return std::filesystem::current_path();
}

std::filesystem::path resolve_home(const char* agent_home_env,
                                   const std::filesystem::path& user_home_dir) {
    // An empty value would otherwise make the paths relative, "agent.json" in whatever directory
    // the process runs.
    if (agent_home_env != nullptr && *agent_home_env != '\0')
        return agent_home_env;
    return user_home_dir / ".tavrelo-agent";
}

const std::filesystem::path& HOME() {
    static const std::filesystem::path home =
        resolve_home(std::getenv("TAVRELO_AGENT_HOME"), user_home());
    return home;
}

const std::filesystem::path& CONFIG_PATH() {
    static const std::filesystem::path path = HOME() / "agent.json";
    return path;
}

const std::filesystem::path& LOGS_DIR() {
    static const std::filesystem::path path = HOME() / "logs";
    return path;
}

}  // namespace tavrelo::config
