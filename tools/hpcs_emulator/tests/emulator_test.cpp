// The emulator seen from the port side, as a driver sees it: raw bytes
// written to the pty slave, replies read back.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "hpcs_emulator/emulator.hpp"

namespace hpcs_emu {
namespace {

using namespace std::chrono_literals;

// A bare raw-mode client of the slave side.
class Port {
  public:
    // Throws if the open fails, since a constructor cannot use ASSERT. Raw mode matters because a
    // terminal's default line handling would echo bytes, translate some and hold input back until
    // a newline.
    explicit Port(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
        if (fd_ < 0)
            throw std::system_error(errno, std::generic_category(), path);
        termios tio{};
        ::tcgetattr(fd_, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(fd_, TCSANOW, &tio);
    }
    ~Port() { ::close(fd_); }
    // A copy would close the same descriptor a second time.
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    // A failed ASSERT returns only from this function, so the calling test carries on and fails
    // again at its next comparison.
    void send(const Bytes& b) {
        ASSERT_EQ(::write(fd_, b.data(), b.size()), static_cast<ssize_t>(b.size()));
    }

    // Reads until `n` bytes arrived or `limit` passed without reaching them.
    Bytes read(std::size_t n, std::chrono::milliseconds limit = 2000ms) {
        Bytes out;
        // One deadline covers the whole call, so a reply that trickles in cannot stretch the limit
        // with each piece.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (out.size() < n) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                break;
            // One read may bring more than was asked for. The surplus is kept in the result, so a
            // reply that is too long fails a comparison instead of going unnoticed.
            std::uint8_t buf[8192];
            const ssize_t got = ::read(fd_, buf, sizeof buf);
            if (got > 0)
                out.insert(out.end(), buf, buf + got);
        }
        return out;
    }

    // What a request brings back: the expected length, or whatever arrives
    // in 150 ms when nothing should.
    Bytes ask(const Bytes& request, std::size_t expected) {
        // With expected at 0 it waits for a single byte, so a reply of any length shows up as a
        // non-empty result. Such a check costs the full 150 ms when it passes.
        send(request);
        return read(expected == 0 ? 1 : expected, expected == 0 ? 150ms : 2000ms);
    }

  private:
    int fd_;
};

// The start and result requests carry an argument byte after the command; the other four are two
// bytes long.
const Bytes kPing{0x8C, 0xED};
const Bytes kWakeCmd{0x8C, 0x25};
const Bytes kStartCmd{0x8C, 0x0E, 0x01};
const Bytes kStatusCmd{0x8C, 0x03};
const Bytes kResultCmd{0x8C, 0x13, 0x31};
const Bytes kIntegrationCmd{0x8C, 0x05};

// take_requests() returns the complete requests and leaves an unfinished tail in its argument,
// where later bytes can complete it. Both the list and the tail are checked.
TEST(RequestSplit, FramesStrayBytesAndIncompleteTails) {
    struct Case {
        const char* what;
        Bytes input;
        std::vector<Bytes> requests;
        Bytes left;
    };
    // In the "sync as an argument byte" case, 8C 0E needs one more byte and takes the next 8C as
    // its argument. The remaining 8C ED is then a request of its own.
    const Case cases[] = {
        {"two-byte and three-byte frames",
         {0x8C, 0xED, 0x8C, 0x0E, 0x01, 0x8C, 0x13, 0x31},
         {{0x8C, 0xED}, {0x8C, 0x0E, 0x01}, {0x8C, 0x13, 0x31}},
         {}},
        {"stray bytes come out one by one",
         {0x00, 0xFF, 0x8C, 0x03},
         {{0x00}, {0xFF}, {0x8C, 0x03}},
         {}},
        {"sync alone waits", {0x8C}, {}, {0x8C}},
        {"start without its mode waits", {0x8C, 0xED, 0x8C, 0x0E}, {{0x8C, 0xED}}, {0x8C, 0x0E}},
        {"sync as an argument byte",
         {0x8C, 0x0E, 0x8C, 0x8C, 0xED},
         {{0x8C, 0x0E, 0x8C}, {0x8C, 0xED}},
         {}},
        {"unknown command is a two-byte frame", {0x8C, 0x77, 0x01}, {{0x8C, 0x77}, {0x01}}, {}},
    };
    for (const auto& c : cases) {
        // Works on a copy, because the call removes what it has parsed and the cases are const.
        Bytes pending = c.input;
        EXPECT_EQ(take_requests(pending), c.requests) << c.what;
        EXPECT_EQ(pending, c.left) << c.what;
    }
}

TEST(Emulator, AnswersTheWholeMeasurementCycle) {
    Options o;
    o.busy_polls = 2;
    Emulator emu(o);
    Port port(emu.slave_path());
    EXPECT_EQ(port.ask(kPing, 2), kPing);
    // 100000 is 0x000186A0, sent low byte first as A0 86 01 00.
    EXPECT_EQ(port.ask(kIntegrationCmd, 6),
              (Bytes{0x8C, 0x05, 0xA0, 0x86, 0x01, 0x00}));  // 100000 us
    EXPECT_EQ(port.ask(kStartCmd, 3), kStartCmd);
    // Two polls say "measuring" (offset 3 is 0), the third "finished".
    EXPECT_EQ(port.ask(kStatusCmd, 4), (Bytes{0x8C, 0x03, 0x00, 0x00}));
    EXPECT_EQ(port.ask(kStatusCmd, 4), (Bytes{0x8C, 0x03, 0x00, 0x00}));
    EXPECT_EQ(port.ask(kStatusCmd, 4), (Bytes{0x8C, 0x03, 0x00, 0x01}));
    const Bytes frame = port.ask(kResultCmd, 3080);
    EXPECT_EQ(frame, emu.frame());
    EXPECT_EQ(emu.count(kStatus), 3U);
    const auto log = emu.requests();
    // One ping, one integration request, one start, three status polls and one result request make
    // seven.
    ASSERT_EQ(log.size(), 7U);
    EXPECT_EQ(log.front().bytes, kPing);
    EXPECT_EQ(log.back().bytes, kResultCmd);
    EXPECT_TRUE(log.back().answered);
}

TEST(Emulator, SleepAndWakeRules) {
    {
        Options o;
        o.asleep = true;
        Emulator emu(o);
        Port port(emu.slave_path());
        // Wake commands are in the list too: with asleep set, even they bring no reply.
        for (const Bytes& req :
             {kPing, kWakeCmd, kIntegrationCmd, kStartCmd, kStatusCmd, kResultCmd}) {
            EXPECT_TRUE(port.ask(req, 0).empty());
        }
        EXPECT_EQ(emu.requests().size(), 6U);  // heard, just never answered
    }
    {
        Options o;
        o.wake_commands_needed = 3;
        Emulator emu(o);
        Port port(emu.slave_path());
        // Pings after 0, 1 and 2 wake commands must stay unanswered; the one after the third is
        // answered below.
        for (int wakes = 0; wakes < 3; ++wakes) {
            EXPECT_TRUE(port.ask(kPing, 0).empty()) << "after " << wakes << " wake commands";
            // Reading the reply here keeps its bytes from turning up in the next ping's check for
            // silence.
            port.ask(kWakeCmd, 2);
        }
        EXPECT_EQ(port.ask(kPing, 2), kPing);
        EXPECT_EQ(emu.count(kWake), 3U);
    }
}

TEST(Emulator, IgnoredStartsAndEndlessMeasurement) {
    Options o;
    // The first two starts get nothing and the third is echoed, so a driver that repeats its start
    // gets through.
    o.ignored_starts = 2;
    o.never_finishes = true;
    Emulator emu(o);
    Port port(emu.slave_path());
    EXPECT_TRUE(port.ask(kStartCmd, 0).empty());
    EXPECT_TRUE(port.ask(kStartCmd, 0).empty());
    EXPECT_EQ(port.ask(kStartCmd, 3), kStartCmd);
    // Five polls stand in for "endless": the last byte has to stay 0 in each reply.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(port.ask(kStatusCmd, 4), (Bytes{0x8C, 0x03, 0x00, 0x00}));
    }
}

TEST(Emulator, ResultVariants) {
    struct Case {
        const char* what;
        Options options;
        std::size_t expected_size;
        std::size_t skip;  // bytes of the full frame not sent at the front
    };
    // The expected sizes follow from the full frames: 3080 - 4 = 3076 for the 330Pro and 2832 - 4
    // = 2828 for the 330UV.
    Options headerless;
    headerless.headerless = true;
    Options truncated;
    truncated.truncate_after = 1000;
    Options uv_headerless;
    uv_headerless.model = Model::UV330;
    uv_headerless.headerless = true;
    Options paced;
    // 3080 bytes in pieces of 512 make six full chunks and one of 8. Port::read joins them again,
    // so the pacing must not change the content.
    paced.result_chunk = 512;
    paced.chunk_gap = 5ms;
    const Case cases[] = {
        {"headerless 330Pro", headerless, 3076, 4},
        {"truncated at 1000", truncated, 1000, 0},
        {"headerless 330UV", uv_headerless, 2828, 4},
        {"paced in chunks", paced, 3080, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Emulator emu(c.options);
        Port port(emu.slave_path());
        // The start and status replies are read off first, so that only result bytes are left for
        // the comparison.
        port.ask(kStartCmd, 3);
        port.ask(kStatusCmd, 4);
        const Bytes got = port.ask(kResultCmd, c.expected_size);
        EXPECT_TRUE(port.read(1, 100ms).empty());  // and nothing after it
        const Bytes& full = emu.frame();
        // frame() gives the full frame whatever the options cut off, so the expected bytes are a
        // slice of it: from 4 to the end for a headerless one, the first 1000 for the truncated
        // one.
        EXPECT_EQ(got, Bytes(full.begin() + static_cast<std::ptrdiff_t>(c.skip),
                             full.begin() + static_cast<std::ptrdiff_t>(c.skip + c.expected_size)));
    }
}

TEST(Emulator, OverriddenRepliesAndNanMetrics) {
    Options o;
    // The replies are malformed on purpose: the heartbeat is one byte too long and the integration
    // reply one byte short. They must arrive exactly as given.
    o.heartbeat_reply = Bytes{0x8C, 0xED, 0x00};
    o.integration_reply = Bytes{0x8C, 0x05, 0xA0, 0x86, 0x01};
    o.result_reply = Bytes{0x8C, 0x13, 0x01, 0xFF};
    o.nan_metrics = true;
    Emulator emu(o);
    Port port(emu.slave_path());
    EXPECT_EQ(port.ask(kPing, 3), *o.heartbeat_reply);
    EXPECT_EQ(port.ask(kIntegrationCmd, 5), *o.integration_reply);
    EXPECT_EQ(port.ask(kResultCmd, 4), *o.result_reply);
    // Puts the first metric, at offset 40, together low byte first. It is taken from frame()
    // because the overridden result reply does not carry the metrics.
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < 4; ++i)
        bits |= static_cast<std::uint32_t>(emu.frame()[40 + i]) << (8U * i);
    // NaN is not equal even to itself, so a plain comparison would not do.
    EXPECT_TRUE(std::isnan(std::bit_cast<float>(bits)));
}

TEST(Emulator, StrayBytesAndSplitFramesAreParsed) {
    Emulator emu;
    Port port(emu.slave_path());
    port.send({0x00, 0x8C});  // a stray byte, then a frame split across writes
    // Gives the emulator time to read the first write by itself; without the pause both could
    // arrive in one read and the split would go untested.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(port.ask({0xED}, 2), kPing);
    EXPECT_TRUE(port.ask({0x8C, 0x77}, 0).empty());  // unknown command
    const auto log = emu.requests();
    // The stray 00, the rejoined 8C ED and the unknown 8C 77. Unanswered requests are logged as
    // well.
    ASSERT_EQ(log.size(), 3U);
    EXPECT_EQ(log[0].bytes, Bytes{0x00});
    EXPECT_EQ(log[1].bytes, kPing);
    EXPECT_FALSE(log[2].answered);
}

TEST(Emulator, LateReplyAndPortGoneOnStop) {
    Options o;
    o.reply_delay = 300ms;
    // Held by pointer so that the test can destroy the emulator while it still has the path.
    auto emu = std::make_unique<Emulator>(o);
    const std::string path = emu->slave_path();
    {
        Port port(path);
        port.send(kPing);
        // Gives up about halfway through the 300 ms delay. The next read then catches the same
        // reply, with no second ping sent.
        EXPECT_TRUE(port.read(2, 150ms).empty());
        EXPECT_EQ(port.read(2, 1000ms), kPing);
    }
    // A driver may come back after closing its descriptor.
    {
        Port again(path);
        EXPECT_EQ(again.ask(kPing, 2), kPing);
    }
    emu.reset();
    EXPECT_NE(::access(path.c_str(), F_OK), 0);  // the node vanished like an unplugged device
}

#ifdef HPCS_EMULATOR_EXE
TEST(EmulatorProgram, PrintsThePathServesAndStopsAtEndOfInput) {
    // In each pair, index 0 is the reading end and index 1 the writing end.
    int to_child[2];
    int from_child[2];
    ASSERT_EQ(::pipe(to_child), 0);
    ASSERT_EQ(::pipe(from_child), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child has to close its own copy of to_child[1]. While any writing end is open, its stdin
    // never reaches end of input and the parent's close would not stop it.
    if (pid == 0) {
        ::dup2(to_child[0], STDIN_FILENO);
        ::dup2(from_child[1], STDOUT_FILENO);
        ::close(to_child[1]);
        ::close(from_child[0]);
        ::execl(HPCS_EMULATOR_EXE, HPCS_EMULATOR_EXE, "--wake-after", "1", "--model", "uv",
                nullptr);
        ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    // Read byte by byte so that nothing after the newline is taken. If the program cannot start,
    // the pipe ends, the line stays empty and the check below fails.
    std::string line;
    char ch = 0;
    while (::read(from_child[0], &ch, 1) == 1 && ch != '\n')
        line += ch;
    // rfind with position 0 looks only at the start of the line, so this is a prefix test.
    ASSERT_EQ(line.rfind("/dev/pts/", 0), 0U) << line;
    {
        Port port(line);
        EXPECT_TRUE(port.ask(kPing, 0).empty());  // --wake-after 1
        port.ask(kWakeCmd, 2);
        EXPECT_EQ(port.ask(kPing, 2), kPing);
        port.ask(kStartCmd, 3);
        port.ask(kStatusCmd, 4);
        EXPECT_EQ(port.ask(kResultCmd, 2832).size(), 2832U);  // --model uv
    }
    ::close(to_child[1]);  // end of input stops it
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child killed by the SIGTERM it sends itself would fail here; a normal exit shows that
    // sigwait took the signal.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ::close(from_child[0]);
}

TEST(EmulatorProgram, RejectsBadSwitches) {
    // A missing number, a value joined with "=" (parse() compares whole arguments, so it matches
    // no option) and an unknown name.
    for (const char* bad : {"--truncate", "--wake-after=x", "--bogus"}) {
        const std::string cmd =
            std::string(HPCS_EMULATOR_EXE) + " " + bad + " </dev/null >/dev/null 2>&1";
        const int status = std::system(cmd.c_str());
        // The exact status matters: 2 comes from parse(), whereas 1 would mean a failure after it,
        // and 127 that the shell did not find the program.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << bad;
    }
}
#endif

}  // namespace
}  // namespace hpcs_emu
