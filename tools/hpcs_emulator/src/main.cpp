// hpcs-emulator: an emulated spectrometer on a pseudo-terminal for the
// console command's tests and for demonstrations without hardware.
//
// The first line on stdout is the pty slave path. The emulator serves until
// SIGINT/SIGTERM or, unless --ignore-stdin is given, end of standard input.
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#include "hpcs_emulator/emulator.hpp"

namespace {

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
    "  --ignore-stdin        do not stop at end of standard input\n"
    "  --verbose             print every request to stderr on exit\n";

bool parse_count(std::string_view text, long long max, long long& out) {
    long long v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < 0 || v > max) {
        return false;
    }
    out = v;
    return true;
}

struct Cli {
    hpcs_emu::Options options;
    bool ignore_stdin = false;
    bool verbose = false;
};

// Returns false (after printing why) on a bad command line.
bool parse(int argc, char** argv, Cli& cli) {
    hpcs_emu::Options& o = cli.options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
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
            if (!value(0xFFFFFFFFLL, n))
                return false;
            o.integration_us = static_cast<std::uint32_t>(n);
        } else if (arg == "--reply-delay-ms") {
            if (!value(600'000, n))
                return false;
            o.reply_delay = std::chrono::milliseconds(n);
        } else if (arg == "--ignore-stdin") {
            cli.ignore_stdin = true;
        } else if (arg == "--verbose") {
            cli.verbose = true;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            std::exit(0);
        } else {
            std::cerr << "hpcs-emulator: unknown or incomplete option " << arg << "\n" << kUsage;
            return false;
        }
    }
    return true;
}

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
        hpcs_emu::Emulator emulator(cli.options);
        std::cout << emulator.slave_path() << std::endl;
        if (!cli.ignore_stdin) {
            std::thread([] {
                char buf[256];
                while (::read(STDIN_FILENO, buf, sizeof buf) > 0) {
                }
                ::kill(::getpid(), SIGTERM);
            }).detach();
        }
        int sig = 0;
        sigwait(&stop_signals, &sig);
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
