#pragma once
// An HPCS-330Pro / HPCS-330UV spectrometer played on a pseudo-terminal.
//
// The emulator opens a pty pair, puts it in raw mode and answers, on a thread
// of its own, the request frames a driver writes to the slave side:
//
//   request        frame        reply (when awake)
//   heartbeat      8C ED        8C ED
//   wake           8C 25        8C 25 (wakes a sleeping device, see Options)
//   integration    8C 05        8C 05 + integration time, u32 little-endian
//   start          8C 0E mode   8C 0E mode (the measurement begins)
//   status         8C 03        8C 03 00 flag, flag 1 once the measurement ended
//   result         8C 13 31     the result frame (build_result_frame)
//
// Bytes that do not form one of these frames are logged and left unanswered.
// Every reply is written in one piece; nothing is paced like a real UART
// unless Options asks for it.
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace hpcs_emu {

using Bytes = std::vector<std::uint8_t>;

// Frame bytes of the protocol.
inline constexpr std::uint8_t kSync = 0x8C;
inline constexpr std::uint8_t kHeartbeat = 0xED;
inline constexpr std::uint8_t kWake = 0x25;
inline constexpr std::uint8_t kIntegration = 0x05;
inline constexpr std::uint8_t kStart = 0x0E;
inline constexpr std::uint8_t kStatus = 0x03;
inline constexpr std::uint8_t kResult = 0x13;
inline constexpr std::uint8_t kResultArg = 0x31;

// Layout of a result frame (all offsets from the first header byte).
inline constexpr std::size_t kHeaderSize = 4;  // 8C 13, payload length big-endian
inline constexpr std::size_t kNameOffset = 4;  // 10 bytes Latin-1, NUL-padded
inline constexpr std::size_t kNameSize = 10;
inline constexpr std::size_t kFirmwareOffset = 14;  // u16 little-endian
inline constexpr std::size_t kMetricsOffset = 40;   // 82 x float32
inline constexpr std::size_t kMetricCount = 82;
inline constexpr std::size_t kSpectrumOffset = 388;  // n x float32
inline constexpr std::size_t kTrailerSize = 8;       // start and end wavelength, float32 each

enum class Model {
    Pro330,  // HPCS-330Pro: firmware 2008, 671 points 380..1000 nm, 3080-byte frame
    UV330,   // HPCS-330UV: firmware 2010, 609 points 230..450 nm, 2832-byte frame
};

// What a result frame carries. Floats are stored as the device stores them.
struct FrameContent {
    std::string device_name;  // at most 10 bytes; shorter names are NUL-padded
    std::uint16_t fw_version = 0;
    std::array<float, kMetricCount> metrics{};  // metric rows in frame order
    std::vector<float> spectrum;                // mW/m²/nm, shortest wavelength first
    float start_nm = 0.0F;
    float end_nm = 0.0F;
    std::size_t tail_padding = 0;  // unread bytes between the spectrum and the wavelengths (0..3)
};

// The model's own name, firmware, range and point count, with a synthetic
// white-LED spectrum (peak about 120 mW/m²/nm near 452 nm) and plausible
// metrics (lux 512.5, CCT 4512, Ra 82.4, ... see emulator.cpp).
FrameContent default_content(Model model);

// The full result frame (header included) for `content`: 396 + 4 n + padding
// bytes. Throws std::invalid_argument when the name is longer than 10 bytes,
// the padding above 3 or the payload longer than 65535 bytes.
Bytes build_result_frame(const FrameContent& content);

// Splits the complete request frames (8C cmd, or 8C cmd arg for start and
// result) off the front of `pending` and returns them in order; a byte that
// cannot begin a frame comes out alone. An incomplete frame at the end stays
// in `pending` for the bytes still to come.
std::vector<Bytes> take_requests(Bytes& pending);

// A received request frame (or a stray byte), as the emulator parsed it.
struct Request {
    Bytes bytes;                                 // 8C ED, 8C 0E 01, ... or one stray byte
    std::chrono::steady_clock::time_point when;  // when the emulator read it
    bool answered = false;                       // whether a reply was written
};

struct Options {
    Model model = Model::Pro330;
    // Frame contents; the model's default_content when absent.
    std::optional<FrameContent> content;

    // A device that answers nothing at all, ever.
    bool asleep = false;
    // Heartbeats stay unanswered until this many wake commands have arrived.
    int wake_commands_needed = 0;
    // The first this many start requests get no reply.
    int ignored_starts = 0;
    // Status polls answered "not finished" after a start before "finished".
    int busy_polls = 0;
    // The measurement never finishes: every status poll says "not finished".
    bool never_finishes = false;
    // The result frame is sent without its 4-byte header.
    bool headerless = false;
    // Only the first this many bytes of the result (as sent: with or
    // without header) leave the emulator.
    std::optional<std::size_t> truncate_after;
    // Every metric of the frame is a quiet NaN.
    bool nan_metrics = false;
    // Integration time reported to 8C 05, in microseconds.
    std::uint32_t integration_us = 100000;

    // Replies used verbatim in place of the normal ones (still subject to
    // `asleep` and the wake rule for the heartbeat).
    std::optional<Bytes> heartbeat_reply;    // e.g. 8C ED 00
    std::optional<Bytes> integration_reply;  // e.g. a 5-byte reply
    std::optional<Bytes> result_reply;       // e.g. 8C 13 01 FF, 00 01 02 03, empty for none

    // The spectrum of each measurement, taken when it starts (a luminaire in
    // front of the device whose light changes); the content's own when
    // empty.
    std::function<std::vector<float>()> live_spectrum;

    // Delay before each reply is written (a late device).
    std::chrono::milliseconds reply_delay{0};
    // Pace the result frame in chunks of this many bytes with `chunk_gap`
    // between them; 0 sends it in one write.
    std::size_t result_chunk = 0;
    std::chrono::milliseconds chunk_gap{0};
};

// The emulated device. Construction opens the pty and starts the thread;
// destruction stops the thread and closes the pty (the slave node goes away,
// as a pulled USB cable would make it).
class Emulator {
  public:
    explicit Emulator(Options options = {});
    ~Emulator();
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    // Path of the pty slave, e.g. "/dev/pts/7": the port to give the driver.
    const std::string& slave_path() const { return slave_path_; }

    // The bytes of the result frame the emulator answers with (header
    // included, before `headerless` and `truncate_after` are applied).
    const Bytes& frame() const { return frame_; }

    // Every request received so far, oldest first.
    std::vector<Request> requests() const;
    // How many request frames with this command byte arrived (8C cmd ...).
    std::size_t count(std::uint8_t command) const;
    void clear_requests();

    // Stops the thread and closes the pty; idempotent.
    void stop();

  private:
    void run();
    void handle(const Bytes& request);
    Bytes reply_for(const Bytes& request);
    bool write_all(const Bytes& bytes);
    bool wait_or_stop(std::chrono::milliseconds delay);

    Options options_;
    Bytes frame_;
    std::string slave_path_;
    int master_fd_ = -1;
    int slave_keepalive_fd_ = -1;
    int wake_pipe_[2] = {-1, -1};
    std::atomic<bool> running_{false};
    std::thread thread_;

    mutable std::mutex log_mutex_;
    std::vector<Request> log_;

    // Device state, touched by the emulator thread only.
    int wakes_seen_ = 0;
    int starts_seen_ = 0;
    bool measuring_ = false;
    bool finished_ = false;
    int polls_in_measurement_ = 0;
};

}  // namespace hpcs_emu
