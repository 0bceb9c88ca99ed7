/*
 * Reads a plan, opens the light output and the measuring device, and lets run_series do the
 * measuring through a set of callbacks. Levels go to the sender first and then to the device,
 * which matters only to the simulated one; scans come back from the device, and results so far go
 * to the writer each time run_series calls for it. The plan is checked before anything is opened,
 * and the results folder is made only once device and sender exist, so a refused plan or a missing
 * port leaves no empty folder behind.
 */
#include "series_cli/command.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include "hpcs330pro/hpcs330pro.hpp"
#include "series/files.hpp"
#include "series/luminaire.hpp"
#include "series/plan.hpp"
#include "series/run.hpp"
#include "series_cli/holding_sender.hpp"
#include "tavrelo/atomic_file.hpp"

namespace series::cli {

// The exit codes listed at the end repeat the kExit constants of the header; change both together.
const char* const kHelp =
    "Использование: tavrelo-series ПЛАН.json --port ПОРТ [--out ПАПКА]\n"
    "Серия замеров по плану: ступени уровня (sweep) или стабилизация (stability).\n"
    "Программа сама шлёт Art-Net на узел из плана, держит уровни потоком 40 Гц и\n"
    "измеряет спектрометром HPCS-330Pro на ПОРТУ (например /dev/ttyACM0 или COM3);\n"
    "--port sim — имитация: прибор смотрит на имитированный светильник.\n"
    "Результаты — в новой папке ser-ГГГГММДД-ччммсс в ПАПКЕ (по умолчанию текущая):\n"
    "series.json, series.csv, спектры шагов и report.pdf.\n"
    "\n"
    "  --port ПОРТ    порт спектрометра или sim\n"
    "  --out ПАПКА    куда положить папку серии\n"
    "  -h, --help     показать эту справку и выйти\n"
    "  -V, --version  показать версию и выйти\n"
    "\n"
    "Ctrl-C заканчивает серию после текущего скана, возвращает уровни и сохраняет\n"
    "всё измеренное.\n"
    "Код выхода: 0 — готово, 1 — ошибка, 2 — план не принят, 3 — не стабилизировался,\n"
    "130 — прервано.\n";

namespace {

using Clock = std::chrono::steady_clock;

// The spectrometer: the driver on a port, or the simulated one.
class Device {
  public:
    // Needed because the device is destroyed through a pointer to this base.
    virtual ~Device() = default;
    virtual ScanResult scan() = 0;
    virtual std::string model() const = 0;
    // The levels on the wire, for the simulated luminaire.
    virtual void lit(const std::vector<SlotValue>&) {}
};

class DriverDevice : public Device {
  public:
    explicit DriverDevice(const std::string& port) : driver_(port) {}
    ScanResult scan() override {
        const hpcs::MeasureResult measured = driver_.measure();
        ScanResult scan;
        // Taken after measure() returns, so the time marks the end of the scan.
        scan.time = std::chrono::system_clock::now();
        scan.spectrum.nm = measured.record.spectrum_nm;
        scan.spectrum.values = measured.record.spectrum_mw_m2_nm;
        scan.device_metrics = hpcs::to_json(measured.record)["metrics"];
        model_ = measured.record.device;
        return scan;
    }
    // The device's own name is known only after a scan, so the fixed name serves until then,
    // including for the call made before the series starts.
    std::string model() const override { return model_.empty() ? "HPCS-330Pro" : model_; }

  private:
    hpcs::HPCS330Pro driver_;
    std::string model_;
};

// A warm channel on the plan's first driven slot, a cool one on its second
// (or on its first held slot).
class SimulatedDevice : public Device {
  public:
    // Plan addresses count from 1 and slots from 0. Driven channels come before held ones, so a
    // plan that drives address 5 and holds address 9 gets warm slot 4 and cool slot 8. A slot of
    // -1 means the plan names no such channel.
    SimulatedDevice(const Plan& plan, double scan_s) : scan_s_(scan_s) {
        std::vector<int> slots;
        for (const DrivenChannel& c : plan.channels)
            slots.push_back(c.address - 1);
        for (const HeldChannel& h : plan.hold)
            slots.push_back(h.address - 1);
        warm_slot_ = slots.empty() ? -1 : slots[0];
        cool_slot_ = slots.size() < 2 ? -1 : slots[1];
    }
    void lit(const std::vector<SlotValue>& values) override {
        const std::lock_guard lock(mutex_);
        // Slots missing from the list keep their last level. Values are scaled to 0..1, so 51
        // becomes 0.2.
        for (const SlotValue& v : values) {
            if (v.slot == warm_slot_)
                state_.warm = v.value / 255.0;
            if (v.slot == cool_slot_)
                state_.cool = v.value / 255.0;
        }
        // The lit time runs from the first level above zero and goes on through later changes of
        // level; only both channels at zero clear it, and the next light starts again from 0 s.
        if (!on_since_ && (state_.warm > 0 || state_.cool > 0))
            on_since_ = Clock::now();
        if (state_.warm == 0 && state_.cool == 0)
            on_since_.reset();
    }
    ScanResult scan() override {
        // Sleeps without the lock, so a scan does not hold up lit(). The levels are read after the
        // sleep, so the spectrum shows the light as it is when the scan ends.
        std::this_thread::sleep_for(std::chrono::duration<double>(scan_s_));
        LuminaireState state;
        {
            const std::lock_guard lock(mutex_);
            // Copied under the lock together with the lit time, so both belong to the same moment,
            // and the spectrum can be computed after the lock is released.
            state = state_;
            state.seconds_lit =
                on_since_ ? std::chrono::duration<double>(Clock::now() - *on_since_).count()
                          : 0.0;
        }
        ScanResult scan;
        scan.time = std::chrono::system_clock::now();
        scan.spectrum.nm = device_grid();
        scan.spectrum.values = model_.spectrum(scan.spectrum.nm, state);
        scan.device_metrics = Json::object();
        return scan;
    }
    std::string model() const override { return "имитация"; }

  private:
    double scan_s_;
    LuminaireModel model_;
    int warm_slot_ = -1;
    int cool_slot_ = -1;
    std::mutex mutex_;
    LuminaireState state_;
    std::optional<Clock::time_point> on_since_;
};

// Rounds to whole seconds and shows a negative time as zero: 125.4 gives 02:05, 3725 gives
// 1:02:05.
std::string clock_text(double seconds) {
    const long s = std::lround(std::max(0.0, seconds));
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%02ld:%02ld", s / 60, s % 60);
    return text;
}

// "шаг k из N: скан s из S — 00:45 прошло, ~02:10 осталось" (or the
// settle or the wait for the next reading instead of the scan).
std::string progress_text(const Progress& p) {
    std::string text = "шаг " + std::to_string(p.step) + " из " + std::to_string(p.steps) + ": ";
    // The phase is matched as text, so this word must equal the one run_series reports. Scans
    // count from 0 there and from 1 on the screen.
    if (p.phase == "замер")
        text += "скан " + std::to_string(p.scan + 1) + " из " + std::to_string(p.scans);
    else
        text += p.phase;
    text += " — " + clock_text(p.elapsed_s) + " прошло";
    if (p.remaining_s)
        text += ", ~" + clock_text(*p.remaining_s) + " осталось";
    return text;
}

}  // namespace

int run_series_command(const CommandOptions& options, std::ostream& out, std::ostream& err) {
    std::string failure;
    const std::string text = tavrelo::read_file(options.plan, failure);
    // An empty file is refused as well, and then there may be no reason to print.
    if (text.empty()) {
        err << "tavrelo-series: план не прочитан: " << options.plan.string()
            << (failure.empty() ? "" : ": " + failure) << "\n";
        return kExitRefused;
    }
    const auto read = read_plan_text(text);
    if (const auto* refused = std::get_if<PlanError>(&read)) {
        err << refused->text() << "\n";
        return kExitRefused;
    }
    // Refers into read, which therefore has to live until the series is over.
    const Plan& plan = std::get<Plan>(read);

    std::unique_ptr<Device> device;
    std::unique_ptr<HoldingSender> sender;
    try {
        if (options.port == "sim")
            device = std::make_unique<SimulatedDevice>(plan, options.sim_scan_s);
        else
            device = std::make_unique<DriverDevice>(options.port);
        sender = std::make_unique<HoldingSender>(plan.artnet.host, plan.artnet.port,
                                                 plan.artnet.universe);
    } catch (const std::exception& e) {
        err << "серия: ошибка: " << e.what() << "\n";
        return kExitFailed;
    }
    std::filesystem::path folder;
    try {
        folder = make_series_folder(options.out, std::chrono::system_clock::now());
    } catch (const std::exception& e) {
        err << "серия: ошибка: " << e.what() << "\n";
        return kExitFailed;
    }

    // A null flag means that nobody can interrupt the series.
    auto stop = [&] { return options.stop != nullptr && options.stop->load(); };
    std::string last_line;
    Io io;
    io.light = [&](const std::vector<SlotValue>& values) {
        // set() throws when the send fails, so the simulated luminaire does not follow levels that
        // never went out.
        sender->set(values);
        device->lit(values);
    };
    io.scan = [&] {
        // The 40 Hz thread can fail between two calls of set(), and its error is only stored.
        // Asking here keeps a scan from being taken once the light is known to be no longer held.
        if (const std::string broken = sender->failure(); !broken.empty())
            throw std::runtime_error("Art-Net: " + broken);
        return device->scan();
    };
    io.now = [] { return Clock::now(); };
    io.wall = [] { return std::chrono::system_clock::now(); };
    // Sleeps at most 50 ms at a time so that a stop is noticed soon: a wait of 120 ms takes slices
    // of about 50, 50 and 20. Returns false when a stop was requested, even if it came just as the
    // time ran out.
    io.wait_until = [&](SteadyTime until) {
        while (Clock::now() < until) {
            if (stop())
                return false;
            std::this_thread::sleep_for(std::min<Clock::duration>(
                until - Clock::now(), std::chrono::milliseconds(50)));
        }
        return !stop();
    };
    io.stop_requested = stop;
    io.progress = [&](const Progress& p) {
        const std::string line = progress_text(p);
        if (options.terminal) {
            constexpr int kBar = 20;
            // Steps count from 1 and only finished ones fill the bar: step 3 of 4 gives 20 * 2 / 4
            // = 10 marks, and during the last step it is still not full.
            const int done = p.steps > 0 ? kBar * (p.step - 1) / p.steps : 0;
            // The carriage return draws over the previous line, and the escape code clears what a
            // longer one left behind.
            err << "\r[" << std::string(static_cast<std::size_t>(done), '#')
                << std::string(static_cast<std::size_t>(kBar - done), '.') << "] " << line
                << "\x1b[K" << std::flush;
        } else if (line.substr(0, line.find(" — ")) != last_line) {
            err << line << "\n";
        }
        // Only the part before the times is remembered. In plain mode a line is therefore printed
        // when the step, phase or scan changes, not on every tick of the clock.
        last_line = line.substr(0, line.find(" — "));
    };
    SeriesWriter writer(folder);
    // Writes the result as it stands at each call, so steps already measured are on disk before
    // the series ends.
    io.saved = [&](const SeriesResult& so_far) { writer.write(so_far); };
    const std::vector<SlotValue> restore = slots_all(plan, 0);
    SeriesResult result = run_series(plan, restore, io, device->model());
    // The progress bar leaves its line open; this closes it before the outcome is printed.
    if (options.terminal)
        err << "\n";
    err << "серия: " << status_text(result) << " — " << folder.string() << "\n";
    out << folder.string() << "\n";
    switch (result.status) {
    case Status::Done:
        return kExitDone;
    case Status::Stopped:
        return kExitInterrupted;
    case Status::NotStable:
        return kExitNotStable;
    // Any status not named above counts as a failure, so a new one needs its own case to get
    // another exit code.
    default:
        return kExitFailed;
    }
}

}  // namespace series::cli
