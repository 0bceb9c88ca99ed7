// hpcs-emulator: an emulated spectrometer on a pseudo-terminal for the
// console command's tests and for demonstrations without hardware.
//
// With --luminaire it looks at a simulated luminaire driven by Art-Net, so
// that a measurement series runs end to end without hardware.
//
// The first line on stdout is the pty slave path. The emulator serves until
// SIGINT/SIGTERM or, unless --ignore-stdin is given, end of standard input.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#include "hpcs_emulator/emulator.hpp"
#include "series/luminaire.hpp"

namespace {

// Printed on stdout for --help and on stderr after an unknown option. The limits that parse() puts
// on each number are not listed here.
constexpr const char* kUsage =
    "usage: hpcs-emulator [options]\n"
    "  --model pro|uv        HPCS-330Pro (3080-byte frame, default) or HPCS-330UV (2832)\n"
    "  --asleep              never answer anything\n"
    "  --wake-after N        answer heartbeats only after N wake commands\n"
    "  --ignore-starts N     leave the first N start requests unanswered\n"
    "  --busy-polls N        status polls that say 'not finished' before 'finished'\n"
    "  --never-finish        the measurement never finishes\n"
    "  --headerless          send the result without its 4-byte header\n"
    "  --truncate N          send only the first N bytes of the result\n"
    "  --nan-metrics         every metric of the frame is NaN\n"
    "  --integration-us N    integration time reported to 8C 05 (default 100000)\n"
    "  --reply-delay-ms N    wait N ms before every reply\n"
    "  --luminaire HOST:PORT:UNIVERSE:WARM[:COOL]\n"
    "                        look at a simulated luminaire: listen for ArtDmx on HOST:PORT\n"
    "                        and follow the levels of DMX channels WARM (and COOL) of\n"
    "                        UNIVERSE (two white LEDs with a dimming law and warm-up drift)\n"
    "  --ignore-stdin        do not stop at end of standard input\n"
    "  --verbose             print every request to stderr on exit\n";

// Takes a plain decimal number from 0 to max and nothing else. Empty text, "12x", "-5" and a value
// too big for long long all return false, and out then keeps its old value.
bool parse_count(std::string_view text, long long max, long long& out) {
    long long v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < 0 || v > max) {
        return false;
    }
    out = v;
    return true;
}

// --luminaire HOST:PORT:UNIVERSE:WARM[:COOL]
struct LuminaireSetup {
    // Kept as text here. The ArtDmxEyes constructor hands it to inet_pton, so it has to be a
    // dotted IPv4 address and not a host name.
    std::string host;
    int port = 0;
    int universe = 0;
    int warm = 0;
    int cool = 0;  // 0: none
};

// Splits at every colon and then checks the parts in order. "h:6454:0:1" gives four parts and so
// no cool channel. A trailing colon adds an empty fifth part, which parse_count turns down.
std::optional<LuminaireSetup> parse_luminaire(std::string_view text) {
    std::vector<std::string_view> parts;
    for (std::size_t at = 0;;) {
        const std::size_t colon = text.find(':', at);
        // With no colon left the length is npos, so substr takes the rest of the text as the last
        // part.
        parts.push_back(text.substr(at, colon == std::string_view::npos ? colon : colon - at));
        if (colon == std::string_view::npos)
            break;
        at = colon + 1;
    }
    if (parts.size() < 4 || parts.size() > 5 || parts[0].empty())
        return std::nullopt;
    LuminaireSetup setup;
    setup.host = std::string(parts[0]);
    long long v = 0;
    // parse_count lets 0 through, so port 0 is refused separately: the sender has to know the
    // number.
    if (!parse_count(parts[1], 65535, v) || v == 0)
        return std::nullopt;
    setup.port = static_cast<int>(v);
    // A universe has 15 bits, hence 32767. Zero is a valid universe, unlike a zero port or
    // channel.
    if (!parse_count(parts[2], 32767, v))
        return std::nullopt;
    setup.universe = static_cast<int>(v);
    // DMX channels count from 1 to 512. Refusing 0 also keeps it free to mean "none" in the cool
    // field.
    if (!parse_count(parts[3], 512, v) || v == 0)
        return std::nullopt;
    setup.warm = static_cast<int>(v);
    if (parts.size() == 5) {
        if (!parse_count(parts[4], 512, v) || v == 0)
            return std::nullopt;
        setup.cool = static_cast<int>(v);
    }
    return setup;
}

struct Cli {
    hpcs_emu::Options options;
    std::optional<LuminaireSetup> luminaire;
    bool ignore_stdin = false;
    bool verbose = false;
};

// Returns false (after printing why) on a bad command line.
bool parse(int argc, char** argv, Cli& cli) {
    hpcs_emu::Options& o = cli.options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Reads the number after the current option. It moves i past that number only on success,
        // so the loop does not take the number for an option. On failure it has already printed
        // the allowed range, and the caller just returns false.
        const auto value = [&](long long max, long long& out) {
            if (i + 1 >= argc || !parse_count(argv[i + 1], max, out)) {
                std::cerr << "hpcs-emulator: " << arg << " needs a number from 0 to " << max
                          << "\n";
                return false;
            }
            ++i;
            return true;
        };
        long long n = 0;
        constexpr long long kIntMax = 1'000'000;
        // The value is part of the condition, so "--model" with a missing or different value falls
        // through to the last branch and is reported as an unknown or incomplete option.
        if (arg == "--model" && i + 1 < argc &&
            (std::strcmp(argv[i + 1], "pro") == 0 || std::strcmp(argv[i + 1], "uv") == 0)) {
            o.model = std::strcmp(argv[++i], "uv") == 0 ? hpcs_emu::Model::UV330
                                                        : hpcs_emu::Model::Pro330;
        } else if (arg == "--asleep") {
            o.asleep = true;
        } else if (arg == "--wake-after") {
            if (!value(kIntMax, n))
                return false;
            o.wake_commands_needed = static_cast<int>(n);
        } else if (arg == "--ignore-starts") {
            if (!value(kIntMax, n))
                return false;
            o.ignored_starts = static_cast<int>(n);
        } else if (arg == "--busy-polls") {
            if (!value(kIntMax, n))
                return false;
            o.busy_polls = static_cast<int>(n);
        } else if (arg == "--never-finish") {
            o.never_finishes = true;
        } else if (arg == "--headerless") {
            o.headerless = true;
        } else if (arg == "--truncate") {
            if (!value(1'000'000'000, n))
                return false;
            o.truncate_after = static_cast<std::size_t>(n);
        } else if (arg == "--nan-metrics") {
            o.nan_metrics = true;
        } else if (arg == "--integration-us") {
            // The limit is the full range of uint32_t, so the cast below loses nothing.
            if (!value(0xFFFFFFFFLL, n))
                return false;
            o.integration_us = static_cast<std::uint32_t>(n);
        } else if (arg == "--reply-delay-ms") {
            if (!value(600'000, n))
                return false;
            o.reply_delay = std::chrono::milliseconds(n);
        } else if (arg == "--luminaire") {
            // The assignment inside the condition stores the setup and tests it at once. It runs
            // only if an argument follows.
            if (i + 1 >= argc || !(cli.luminaire = parse_luminaire(argv[i + 1]))) {
                std::cerr << "hpcs-emulator: --luminaire needs HOST:PORT:UNIVERSE:WARM[:COOL]\n";
                return false;
            }
            ++i;
        } else if (arg == "--ignore-stdin") {
            cli.ignore_stdin = true;
        } else if (arg == "--verbose") {
            cli.verbose = true;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            // Leaves at once with status 0, so options after --help are not looked at, while a bad
            // option before it has already ended parsing.
            std::exit(0);
        } else {
            std::cerr << "hpcs-emulator: unknown or incomplete option " << arg << "\n" << kUsage;
            return false;
        }
    }
    return true;
}

// Two lower-case digits a byte with single spaces between: the bytes 0x8C 0x0E 0x01 become "8c 0e
// 01".
std::string hex(const hpcs_emu::Bytes& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            out += ' ';
        out += kDigits[bytes[i] >> 4U];
        out += kDigits[bytes[i] & 0x0FU];
    }
    return out;
}

// The luminaire in front of the device: it takes the levels of its channels
// from the ArtDmx it hears and shines as series::LuminaireModel says.
class ArtDmxEyes {
  public:
    // Opens and binds the UDP socket, then starts the listener. A bad address or a port that
    // cannot be bound throws, and main() reports it and exits with 1.
    explicit ArtDmxEyes(const LuminaireSetup& setup) : setup_(setup) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(setup.port));
        if (fd_ < 0 || ::inet_pton(AF_INET, setup.host.c_str(), &address.sin_addr) != 1 ||
            ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot listen for ArtDmx on " + setup.host + ":" +
                                     std::to_string(setup.port) + ": " + std::strerror(errno));
        // Started in the body, once all members exist. The mutex and the state are declared after
        // thread_, so a thread started from the initializer list could use them before they are
        // constructed.
        thread_ = std::thread([this] { run(); });
    }
    // The order matters: run() must have ended before its descriptor is closed. The join can take
    // about 100 ms, the poll timeout in run().
    ~ArtDmxEyes() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    // Copies the state under the lock and computes the spectrum after releasing it, so a slow
    // calculation does not hold up run().
    std::vector<float> spectrum() {
        series::LuminaireState state;
        {
            const std::lock_guard lock(mutex_);
            state = state_;
            // The lit time is worked out at the moment of asking, so warm-up goes on between
            // packets. A luminaire lit 90 s ago gives 90.0, a dark one 0.0.
            state.seconds_lit = lit_since_ ? std::chrono::duration<double>(
                                                 std::chrono::steady_clock::now() - *lit_since_)
                                                 .count()
                                           : 0.0;
        }
        const std::vector<double> values = model_.spectrum(series::device_grid(), state);
        return std::vector<float>(values.begin(), values.end());
    }

  private:
    void run() {
        // Ample for a full packet of 18 header bytes and 512 channels, 530 bytes in all.
        std::uint8_t buffer[1024];
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The timeout lets the loop look at stop_ even when no packets come.
            if (::poll(&p, 1, 100) <= 0)
                continue;
            // A failed recv gives -1, which the length test below drops along with short packets.
            // That test comes first, so the header bytes read after it have really arrived.
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            // "Art-Net\0", OpDmx 0x5000 little-endian, universe at 14-15, length at 16-17.
            if (n < 18 || std::memcmp(buffer, "Art-Net", 8) != 0 || buffer[8] != 0x00 ||
                buffer[9] != 0x50)
                continue;
            // Low byte first, with the top bit of the high byte masked off: bytes 0x01 0x02 give
            // 0x0201, or 513.
            const int universe = buffer[14] | (buffer[15] & 0x7F) << 8;
            // High byte first, unlike the universe: bytes 0x02 0x00 mean 512 channels.
            const std::size_t length = static_cast<std::size_t>(buffer[16] << 8 | buffer[17]);
            // A packet that announces more channels than it brought is dropped, so level() cannot
            // read beyond the received bytes.
            if (universe != setup_.universe || 18 + length > static_cast<std::size_t>(n))
                continue;
            // Channel 1 sits at buffer[18], hence the 17. A raw 255 gives 1.0 and 51 gives 0.2. A
            // channel beyond the packet's length counts as dark.
            auto level = [&](int address) {
                return address >= 1 && static_cast<std::size_t>(address) <= length
                           ? buffer[17 + address] / 255.0
                           : 0.0;
            };
            const std::lock_guard lock(mutex_);
            state_.warm = level(setup_.warm);
            state_.cool = setup_.cool > 0 ? level(setup_.cool) : 0.0;
            const bool lit = state_.warm > 0 || state_.cool > 0;
            // Only the step from dark to lit starts the clock. Dimming from one non-zero level to
            // another keeps it running, and a fully dark packet clears it, so the next light
            // starts from zero.
            if (lit && !lit_since_)
                lit_since_ = std::chrono::steady_clock::now();
            if (!lit)
                lit_since_.reset();
        }
    }

    LuminaireSetup setup_;
    series::LuminaireModel model_;
    int fd_ = -1;
    // Set by the destructor and read by run() without the mutex, so it has to be atomic.
    std::atomic<bool> stop_{false};
    std::thread thread_;
    // Guards state_ and lit_since_, which run() changes together and spectrum() reads together.
    std::mutex mutex_;
    series::LuminaireState state_;
    std::optional<std::chrono::steady_clock::time_point> lit_since_;
};

}  // namespace

int main(int argc, char** argv) {
    Cli cli;
    if (!parse(argc, argv, cli)) {
        return 2;
    }
    // Block the stop signals before any thread starts, so that every thread
    // inherits the mask and only sigwait below receives them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    try {
        // Declared before the emulator and so destroyed after it: the live_spectrum callback
        // refers to this pointer for as long as the emulator exists.
        std::unique_ptr<ArtDmxEyes> eyes;
        if (cli.luminaire) {
            eyes = std::make_unique<ArtDmxEyes>(*cli.luminaire);
            cli.options.live_spectrum = [&eyes] { return eyes->spectrum(); };
        }
        hpcs_emu::Emulator emulator(cli.options);
        // endl also flushes. On a pipe the path would otherwise stay in the buffer while the
        // reader waits for it.
        std::cout << emulator.slave_path() << std::endl;
        if (!cli.ignore_stdin) {
            // Detached because the read may block for good when a signal ends the program first.
            // At end of input or on a read error it sends SIGTERM to the process, so both ways of
            // stopping meet in sigwait.
            std::thread([] {
                char buf[256];
                while (::read(STDIN_FILENO, buf, sizeof buf) > 0) {
                }
                ::kill(::getpid(), SIGTERM);
            }).detach();
        }
        int sig = 0;
        // The signals are blocked, so one that came earlier, during start-up for instance, stays
        // pending and is picked up here.
        sigwait(&stop_signals, &sig);
        // Stopped before the log is printed, so that the list covers the whole session.
        emulator.stop();
        if (cli.verbose) {
            for (const auto& r : emulator.requests()) {
                std::cerr << hex(r.bytes) << (r.answered ? "" : "  (no reply)") << "\n";
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "hpcs-emulator: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
