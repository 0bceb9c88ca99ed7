#pragma once
// Our own olad (the Open Lighting Architecture daemon from Debian) as a
// peer nobody on the team wrote, with one plugin enabled, and OLA's
// clients that can only ever talk to it.
//
// An OLA client that finds nothing on the RPC port starts a daemon of its
// own ("olad --daemon --syslog", found on PATH), with the default
// configuration: on a cold machine, where our olad took longer to come up,
// that daemon took the port, our olad could not, and the stray one outlived
// the test spinning a core. So the clients run with a PATH whose olad
// refuses to start, and no client runs before our olad listens.
//
// olad refuses to run as root; in a user namespace of its own it is nobody.
#include <sys/types.h>

#include <string>
#include <vector>

#include "tavrelo/testing/scratch_dir.hpp"

namespace tavrelo::testing {

class Olad {
  public:
    static constexpr int kRpcPort = 9010;  // where OLA's clients look for olad

    // `plugin` ("artnet", "e131") is enabled with the configuration
    // `plugin_conf`; every other plugin is disabled, since they would look
    // for hardware.
    Olad(const ScratchDir& dir, const std::string& plugin, const std::string& plugin_conf);
    ~Olad();
    Olad(const Olad&) = delete;
    Olad& operator=(const Olad&) = delete;

    bool started() const { return pid_ > 0; }
    // Waits until our olad takes commands on its RPC port; "" then, or
    // what went wrong with its log.
    std::string wait_until_listening();
    // Runs an OLA client command as the daemon's user; its output.
    std::string client(std::vector<std::string> command) const;
    // Waits until ola_dev_info lists a device whose line holds `device`.
    bool ready(const std::string& device) const;
    std::string log() const;

  private:
    std::string home_;
    std::string log_;
    std::string client_path_;
    pid_t pid_ = -1;
};

}  // namespace tavrelo::testing
