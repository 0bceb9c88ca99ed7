// The listener and the stream against a real Art-Net node nobody on the
// team wrote: olad, the Open Lighting Architecture daemon from Debian, with
// its Art-Net plugin on the loopback (run under with-own-netns.sh, so that
// olad and this test are the only programs on the Art-Net port).
//
// Both bind the port to every address; the kernel gives a unicast datagram
// to the one bound last. So olad starts first and answers our poll to us,
// and the levels go to the loopback's broadcast address 127.255.255.255,
// which both hear and which no datagram can leave.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "netns_guard.hpp"
#include "tavrelo/artnet_out/node_listener.hpp"
#include "tavrelo/artnet_out/stream.hpp"
#include "tavrelo/testing/scratch_dir.hpp"

extern char** environ;

namespace tavrelo {
namespace {

using namespace std::chrono_literals;

constexpr char kLoopbackBroadcast[] = "127.255.255.255";

constexpr int kOlaRpcPort = 9010;  // where OLA's clients look for olad
constexpr auto kOladStartLimit = 60s;
constexpr auto kOladStopLimit = 5s;

// olad refuses to run as root; in a user namespace of its own it is nobody.
// `path` goes first on the command's PATH.
std::vector<std::string> as_nobody(const std::string& home, const std::string& path,
                                   std::vector<std::string> command) {
    std::vector<std::string> full{"unshare",           "--user", "--map-user=65534",
                                  "--map-group=65534", "env",    "HOME=" + home,
                                  "PATH=" + path};
    full.insert(full.end(), command.begin(), command.end());
    return full;
}

std::string shell_line(const std::vector<std::string>& command) {
    std::string line;
    for (const std::string& word : command)
        line += "'" + word + "' ";
    return line;
}

// The command's standard output.
std::string output_of(const std::vector<std::string>& command) {
    std::string text;
    FILE* pipe = ::popen((shell_line(command) + "</dev/null 2>/dev/null").c_str(), "r");
    if (pipe == nullptr)
        return text;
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

// Our own olad, and OLA's clients that can only ever talk to it.
//
// An OLA client that finds nothing on the RPC port starts a daemon of its
// own ("olad --daemon --syslog", found on PATH), with the default
// configuration: on a cold machine, where our olad took longer to come up,
// that daemon took the port, our olad could not, and the stray one outlived
// the test spinning a core. So the clients run with a PATH whose olad
// refuses to start, and no client runs before our olad listens.
class Olad {
  public:
    explicit Olad(const testing::ScratchDir& dir)
        : home_(dir.path().string()), log_(home_ + "/olad.log") {
        dir.write("ola-artnet.conf",
                  "enabled = true\nip = 127.0.0.1\nuse_loopback = true\n"
                  "short_name = OLA Node\nlong_name = OLA on the loopback\n");
        // Only Art-Net: the other plugins would look for hardware.
        for (const char* plugin : {"dummy",     "e131",     "espnet",
                                   "kinet",     "osc",      "pathport",
                                   "sandnet",   "shownet",  "spi",
                                   "usbdmx",    "usbpro",   "opendmx",
                                   "dmx4linux", "ftdidmx",  "stageprofi",
                                   "uartdmx",   "renard",   "karate",
                                   "milinst",   "gpio",     "openpixelcontrol",
                                   "nanoleaf",  "usbserial"})
            dir.write(std::string("ola-") + plugin + ".conf", "enabled = false\n");
        const std::filesystem::path refusing = dir.path() / "no-daemon";
        std::filesystem::create_directory(refusing);
        const std::filesystem::path stub = refusing / "olad";
        testing::spit(stub,
                      "#!/bin/sh\necho 'an OLA client tried to start an olad of its own' >&2\n"
                      "exit 1\n");
        std::filesystem::permissions(stub, std::filesystem::perms(0755));
        const char* path = std::getenv("PATH");
        client_path_ = refusing.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");

        const std::string olad = on_path("olad");
        if (olad.empty())
            return;
        const auto command = as_nobody(home_, client_path_,
                                       {olad, "-c", home_, "--no-http", "-l", "3", "--rpc-port",
                                        std::to_string(kOlaRpcPort)});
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
        if (::posix_spawnp(&pid_, argv[0], &files, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        ::posix_spawn_file_actions_destroy(&files);
    }
    ~Olad() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + kOladStopLimit;
        while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
    }
    bool started() const { return pid_ > 0; }
    // Waits until our olad takes commands on its RPC port; "" then, or
    // what went wrong with its log.
    std::string wait_until_listening() {
        const auto deadline = std::chrono::steady_clock::now() + kOladStartLimit;
        while (!accepts(kOlaRpcPort)) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return "olad ended before it listened: " + testing::slurp(log_);
            }
            if (std::chrono::steady_clock::now() > deadline)
                return "olad did not listen on its RPC port within 60 s: " + testing::slurp(log_);
            std::this_thread::sleep_for(50ms);
        }
        return {};
    }
    // Runs an OLA client command as the daemon's user; its output.
    std::string client(std::vector<std::string> command) const {
        return output_of(as_nobody(home_, client_path_, std::move(command)));
    }
    // Waits until the Art-Net device is up.
    bool ready() const {
        for (int i = 0; i < 100; ++i) {
            if (client({"ola_dev_info"}).find("ArtNet") != std::string::npos)
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    std::string log() const { return testing::slurp(log_); }

  private:
    std::string home_;
    std::string log_;
    std::string client_path_;
    pid_t pid_ = -1;
};

TEST(OlaNode, IsFoundByOurPollAndTakesTheStreamsLevels) {
    ASSERT_TRUE(artnet::testing::only_loopback_interface()) << artnet::testing::kNeedsNetns;
    const testing::ScratchDir dir("tavrelo-olad");
    Olad olad(dir);
    ASSERT_TRUE(olad.started()) << "olad could not be started (scripts/setup.sh installs ola)";
    const std::string failure = olad.wait_until_listening();
    ASSERT_EQ(failure, "");
    ASSERT_TRUE(olad.ready()) << "olad's Art-Net device did not come up: " << olad.log();
    // Its first input port takes Art-Net universe 1 into OLA universe 1.
    olad.client({"ola_patch", "-d", "1", "-p", "0", "-u", "1", "-i"});

    std::mutex mutex;
    std::condition_variable changed;
    bool found = false;
    NodeListener::Handlers handlers;
    handlers.nodes_changed = [&] {
        const std::lock_guard lock(mutex);
        found = true;
        changed.notify_all();
    };
    NodeListener listener(artnet::DEFAULT_PORT, std::move(handlers));
    listener.set_identity("Vadozu TAV-TEST", "TAVRELO Vadozu TAV-TEST");
    listener.set_polling(true, {kLoopbackBroadcast});
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return found; })) << "olad did not answer";
    }
    const std::vector<DiscoveredNode> nodes = listener.nodes();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].ip, "127.0.0.1");
    EXPECT_EQ(nodes[0].reply.short_name, "OLA Node");
    EXPECT_EQ(nodes[0].reply.long_name, "OLA on the loopback");
    EXPECT_EQ(nodes[0].reply.num_ports, 4);
    listener.set_polling(false);

    // Our stream, levels on universe 1, as the tester sends them.
    Stream stream(std::make_unique<ArtNetSender>(kLoopbackBroadcast, artnet::DEFAULT_PORT));
    stream.set_mapping({{1, 0}, {1, 1}, {1, 2}, {1, 3}},
                       {10 / 255.0, 20 / 255.0, 30 / 255.0, 40 / 255.0});
    stream.start(25ms, [](const std::string&) {});
    const std::string show = dir.path() / "show";
    // ola_recorder 0.10.9 overlooks its --duration while frames keep coming;
    // an interrupt ends it, and it saves what it recorded.
    olad.client({"timeout", "-s", "INT", "2", "ola_recorder", "-r", show, "-u", "1"});
    std::ifstream recorded(show);
    std::string line;
    bool seen = false;
    while (std::getline(recorded, line))
        seen = seen || line.rfind("1 10,20,30,40", 0) == 0;
    EXPECT_TRUE(seen) << "olad recorded no frame with our levels on universe 1";
}

}  // namespace
}  // namespace tavrelo
