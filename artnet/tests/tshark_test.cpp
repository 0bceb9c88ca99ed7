// Second opinion on the wire format: Wireshark's Art-Net dissector decodes
// what our builder and socket put on the loopback interface.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "artnet/datagram_socket.hpp"
#include "artnet/packet.hpp"
#include "artnet/universe_packets.hpp"
#include "udp_receiver.hpp"

// POSIX leaves this declaration to the program; passing it to posix_spawnp gives tshark our
// environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using artnet::Bytes;
using Clock = std::chrono::steady_clock;

// Tries each PATH directory in turn. Empty entries are skipped, and an unset PATH counts as no
// directories at all.
bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        if (!dir.empty() && ::access((fs::path(dir) / program).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

// A live capture of `count` UDP datagrams to `port` on lo, started by us and
// ended by its own -c count or, failing that, by us through its pid.
class Capture {
  public:
    // Starts tshark with stdout discarded and stderr on a pipe. If the pipe or the spawn fails,
    // pid_ is -1, wait_until_capturing returns false at once and the test is skipped.
    Capture(const fs::path& file, int port, int count) {
        // Both ends close on exec, so tshark keeps only the duplicate made at descriptor 2, which
        // does not inherit that flag.
        int err_pipe[2];
        if (::pipe2(err_pipe, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        const std::string filter = "udp port " + std::to_string(port);
        const std::string packets = std::to_string(count);
        std::vector<std::string> args = {"tshark", "-i",    "lo", "-f",          filter,
                                         "-c",     packets, "-w", file.string(), "-q"};
        // argv borrows the strings' buffers, so args must stay alive and unchanged until
        // posix_spawnp returns.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "tshark", &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        // Once our write end is closed below, the pipe reports end of file when the last process
        // writing to it is gone; with our copy open it never would.
        posix_spawn_file_actions_destroy(&actions);
        ::close(err_pipe[1]);
        err_fd_ = err_pipe[0];
    }
    // wait_for_exit resets pid_ to -1 once it has reaped the child, so no signal goes to a pid the
    // system may have given to another process. Otherwise the child is ended and reaped here.
    ~Capture() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (err_fd_ >= 0)
            ::close(err_fd_);
    }

    // tshark writes "Capturing on" and then "Capture started." to stderr; only
    // the second one means that the capture filter is in place (measured).
    bool wait_until_capturing(std::chrono::seconds limit) {
        const auto deadline = Clock::now() + limit;
        while (pid_ > 0 && Clock::now() < deadline) {
            // Waits in slices of 100 ms, so that the deadline is checked again even while tshark
            // stays silent.
            pollfd p{err_fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char buffer[512];
            const ssize_t n = ::read(err_fd_, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            // Text is accumulated because the message may arrive split over two reads; it also
            // serves as the explanation when the test skips or fails.
            stderr_.append(buffer, static_cast<std::size_t>(n));
            if (stderr_.find("Capture started") != std::string::npos)
                return true;
        }
        return false;
    }

    // Polls every 20 ms without blocking. Only a normal exit with status 0 counts as success; a
    // signal or another status gives false at once. On a timeout pid_ is kept, so the destructor
    // still stops the child.
    bool wait_for_exit(std::chrono::seconds limit) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) && WEXITSTATUS(status) == 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    const std::string& stderr_text() const { return stderr_; }

  private:
    pid_t pid_ = -1;
    int err_fd_ = -1;
    std::string stderr_;
};

struct Decoded {
    int universe = -1;
    std::size_t length = 0;
    std::string data_hex;
};

// Reads the capture back through a second tshark run. The port is ephemeral, so `-d` has to tell
// tshark to treat its traffic as Art-Net. Each output line is one packet with four comma-separated
// fields, in the order of the -e options. If popen fails the result is empty, which the caller's
// size check catches.
std::vector<Decoded> decode(const fs::path& file, int port) {
    const std::string command = "tshark -r '" + file.string() +
                                "' -d udp.port==" + std::to_string(port) +
                                ",artnet -T fields -E separator=, -e artnet.header.opcode "
                                "-e artnet.output.universe -e artnet.output.length "
                                "-e dmx_chan.data_filter 2>/dev/null";
    std::vector<Decoded> rows;
    FILE* out = ::popen(command.c_str(), "r");
    if (out == nullptr)
        return rows;
    std::string text;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, out))
        text.append(buffer, n);
    ::pclose(out);
    std::stringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::stringstream fields(line);
        std::string opcode, universe, length, data;
        std::getline(fields, opcode, ',');
        std::getline(fields, universe, ',');
        std::getline(fields, length, ',');
        std::getline(fields, data, ',');
        // 0x5000 is the ArtDmx opcode. A packet that was not dissected leaves the fields empty,
        // and stoi then throws, which fails the test.
        EXPECT_EQ(opcode, "0x5000");
        rows.push_back({std::stoi(universe), std::stoul(length), data});
    }
    return rows;
}

TEST(TsharkDissector, DecodesOurPacketsLikeWeMeantThem) {
    if (!on_path("tshark")) {
        GTEST_SKIP() << "tshark is not installed: the Art-Net dissector cross-check is skipped";
    }
    // Our own ephemeral port, so that no one else's traffic joins the capture.
    artnet::testing::UdpReceiver receiver;
    const int port = receiver.port();
    // The process id in the name keeps simultaneous runs out of each other's capture file.
    const fs::path dir =
        fs::temp_directory_path() / ("artnet-tshark-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "capture.pcapng";

    Bytes wide(513);
    // Multiples of 7 modulo 256 (index 37 gives 259, stored as 3) make neighbouring bytes differ,
    // so a shifted or lost byte shows up in the comparison.
    for (std::size_t i = 0; i < wide.size(); ++i)
        wide[i] = static_cast<std::uint8_t>(i * 7);
    const std::vector<artnet::ChannelLevel> sixteen = {{301, 2, 0.5, artnet::ChannelMode::Bit16}};
    const std::vector<double> halves(8, 0.5);
    const struct {
        Bytes packet;
        int universe;  // as the dissector shows the 15-bit Port-Address
    } sent[] = {
        {artnet::build_artdmx(100, halves), 100},
        {artnet::build_artdmx_raw(300, Bytes{1, 2, 3, 4, 5}), 300},  // odd length
        {artnet::build_artdmx_raw(32767, wide), 32767},              // beyond 512 slots
        {artnet::build_artdmx_raw(32768, Bytes{9}), 0},              // bit 15 dropped
        {artnet::build_universe_packets(sixteen).at(0).packet, 301},
    };
    const int count = static_cast<int>(std::size(sent));

    Capture capture(file, port, count);
    // Nothing may be sent before the capture is running: a missed datagram would leave tshark
    // short of its count, and it would not exit by itself.
    if (!capture.wait_until_capturing(std::chrono::seconds(30))) {
        GTEST_SKIP() << "tshark could not capture on lo: " << capture.stderr_text();
    }
    const auto socket = artnet::open_udp_broadcast_socket();
    for (const auto& s : sent)
        socket->send_to(s.packet, "127.0.0.1", port);
    // The file is read only after tshark has ended by itself, which means that it has seen all
    // `count` datagrams and finished writing.
    ASSERT_TRUE(capture.wait_for_exit(std::chrono::seconds(30))) << capture.stderr_text();

    const std::vector<Decoded> rows = decode(file, port);
    ASSERT_EQ(rows.size(), std::size(sent));
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        // The ArtDmx header takes 18 bytes: ID 8, OpCode 2, ProtVer 2, Sequence 1, Physical 1,
        // universe 2 and Length 2. Slot data follows.
        const Bytes data(sent[i].packet.begin() + 18, sent[i].packet.end());
        EXPECT_EQ(rows[i].universe, sent[i].universe);
        EXPECT_EQ(rows[i].length, data.size());
        EXPECT_EQ(rows[i].data_hex, artnet::to_hex(data));
    }
    fs::remove_all(dir);
}

}  // namespace
