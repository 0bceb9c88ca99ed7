#include "olad.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

extern char** environ;

namespace tavrelo::testing {
namespace {

using namespace std::chrono_literals;

// The error text in wait_until_listening() spells out the 60 s, so the two change together.
constexpr auto kOladStartLimit = 60s;
constexpr auto kOladStopLimit = 5s;

// `path` goes first on the command's PATH.
std::vector<std::string> as_nobody(const std::string& home, const std::string& path,
                                   std::vector<std::string> command) {
    // unshare and env each replace themselves with the next command, so the spawned pid ends up as
    // the command's own and signals reach it directly. env looks the command up on the PATH set
    // here.
    std::vector<std::string> full{"unshare",           "--user", "--map-user=65534",
                                  "--map-group=65534", "env",    "HOME=" + home,
                                  "PATH=" + path};
    full.insert(full.end(), command.begin(), command.end());
    return full;
}

// Single quotes keep spaces and $ literal for the shell. A word must not hold a single quote
// itself, since none is escaped.
std::string shell_line(const std::vector<std::string>& command) {
    std::string line;
    for (const std::string& word : command)
        line += "'" + word + "' ";
    return line;
}

// The command's standard output.
std::string output_of(const std::vector<std::string>& command) {
    // The exit status and the error output are dropped: a command that fails yields whatever it
    // had printed, often "".
    std::string text;
    FILE* pipe = ::popen((shell_line(command) + "</dev/null 2>/dev/null").c_str(), "r");
    if (pipe == nullptr)
        return text;
    // A line longer than the buffer arrives in pieces and is joined again by the append.
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        text += buffer;
    ::pclose(pipe);
    return text;
}

// The program's full path on this PATH, "" when it is not there.
std::string on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = dir + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// A completed TCP connect is the whole test; nothing is sent, and the connection is closed at
// once.
bool accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// The plugin passed to the constructor has to be in this list, because only these names get a
// configuration file and plugin_conf is written only on a match.
const char* const kPlugins[] = {"artnet",   "dummy",    "e131",     "espnet",           "kinet",
                                "osc",      "pathport", "sandnet",  "shownet",          "spi",
                                "usbdmx",   "usbpro",   "opendmx",  "dmx4linux",        "ftdidmx",
                                "stageprofi", "uartdmx", "renard",  "karate",           "milinst",
                                "gpio",     "openpixelcontrol", "nanoleaf", "usbserial"};

}  // namespace

// log_ is built from home_, so home_ has to stay declared before it in the class.
Olad::Olad(const ScratchDir& dir, const std::string& plugin, const std::string& plugin_conf)
    : home_(dir.path().string()), log_(home_ + "/olad.log") {
    for (const char* name : kPlugins)
        dir.write(std::string("ola-") + name + ".conf",
                  name == plugin ? plugin_conf : std::string("enabled = false\n"));
    const std::filesystem::path refusing = dir.path() / "no-daemon";
    std::filesystem::create_directory(refusing);
    const std::filesystem::path stub = refusing / "olad";
    spit(stub,
         "#!/bin/sh\necho 'an OLA client tried to start an olad of its own' >&2\nexit 1\n");
    // Without the execute bits a PATH search would pass over the stub and go on to a real olad.
    std::filesystem::permissions(stub, std::filesystem::perms(0755));
    const char* path = std::getenv("PATH");
    client_path_ = refusing.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");

    // Searched on the test's own PATH and passed on as a full path; looked up through
    // client_path_, the name would find the stub first.
    const std::string olad = on_path("olad");
    if (olad.empty())
        return;
    const auto command =
        as_nobody(home_, client_path_,
                  {olad, "-c", home_, "--no-http", "-l", "3", "--rpc-port", std::to_string(kRpcPort)});
    // argv only points into the strings of command, so command must stay alive and unchanged until
    // the spawn has returned.
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    // Nothing on its standard input: olad reads commands there, and an
    // input at its end kept it busy at a full core. Its log goes beside
    // its configuration.
    posix_spawn_file_actions_t files;
    ::posix_spawn_file_actions_init(&files);
    ::posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&files, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0644);
    ::posix_spawn_file_actions_adddup2(&files, 1, 2);
    // posix_spawnp() returns an error number, and on failure the value left in pid_ is
    // unspecified, hence the reset to -1.
    if (::posix_spawnp(&pid_, argv[0], &files, nullptr, argv.data(), environ) != 0)
        pid_ = -1;
    ::posix_spawn_file_actions_destroy(&files);
}

Olad::~Olad() {
    // Must come before kill(), for which 0 and -1 mean a whole process group or every process it
    // may signal.
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kOladStopLimit;
    // With WNOHANG, 0 means still running; any other result ends the loop with the child reaped or
    // gone. After 5 s SIGKILL follows, and the blocking waitpid() then collects the child.
    while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
}

std::string Olad::wait_until_listening() {
    const auto deadline = std::chrono::steady_clock::now() + kOladStartLimit;
    while (!accepts(kRpcPort)) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // The child has just been reaped and its number may be given to another process, so
            // the destructor must not signal it.
            pid_ = -1;
            return "olad ended before it listened: " + slurp(log_);
        }
        if (std::chrono::steady_clock::now() > deadline)
            return "olad did not listen on its RPC port within 60 s: " + slurp(log_);
        std::this_thread::sleep_for(50ms);
    }
    return {};
}

std::string Olad::client(std::vector<std::string> command) const {
    return output_of(as_nobody(home_, client_path_, std::move(command)));
}

bool Olad::ready(const std::string& device) const {
    // A hundred tries with 100 ms between them make at least 10 s, plus the time each client run
    // takes. The text is searched for in the whole output, not line by line.
    for (int i = 0; i < 100; ++i) {
        if (client({"ola_dev_info"}).find(device) != std::string::npos)
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

std::string Olad::log() const {
    return slurp(log_);
}

}  // namespace tavrelo::testing
