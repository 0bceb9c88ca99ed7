#include "series_run.hpp"

#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "series/dmx.hpp"
#include "series/files.hpp"
#include "series/luminaire.hpp"
#include "tavrelo/artnet_out/stream.hpp"
#include "tavrelo/metrics/metrics.hpp"
#include "tavrelo/mqtt_link/mqtt_link.hpp"
#include "tavrelo/spectrometer_dev/spectrometer.hpp"
#include "tavrelo/write_queue.hpp"

namespace tavrelo {

// The folder and the writer of the results, and the disk's first failure;
// the writer is used by the disk writer's thread only.
struct SeriesRun::Disk {
    std::mutex mutex;
    std::filesystem::path folder;
    std::unique_ptr<series::SeriesWriter> writer;
    std::string failure;
};

namespace {

constexpr std::chrono::seconds kDiskWait{30};

}  // namespace

SeriesRun::SeriesRun(Setup setup, QObject* parent)
    : QObject(parent), setup_(std::move(setup)), disk_(std::make_shared<Disk>()) {}

SeriesRun::~SeriesRun() {
    stop();
    if (thread_.joinable())
        thread_.join();
}

std::filesystem::path SeriesRun::folder() const {
    const std::lock_guard lock(disk_->mutex);
    return disk_->folder;
}

void SeriesRun::start() {
    if (running_)
        return;
    running_ = true;
    stop_ = false;
    dark_seen_ = setup_.stream->dark_count();
    result_ = {};
    result_.plan = setup_.plan;
    thread_ = std::thread([this] { _run(); });
}

void SeriesRun::stop() {
    {
        const std::lock_guard lock(wait_mutex_);
        stop_ = true;
    }
    wake_.notify_all();
}

void SeriesRun::_light(const std::vector<series::SlotValue>& values) {
    // A blackout since the series began wins: the series ends, dark.
    if (setup_.stream->dark_count() != dark_seen_)
        throw std::runtime_error("BLACKOUT во время серии — свет погашен");
    Stream::Overlay overlay;
    for (const series::SlotValue& v : values)
        overlay.emplace_back(v.slot, v.value);
    setup_.stream->set_overlay(setup_.plan.artnet.universe, std::move(overlay));
    setup_.stream->send_now();
}

void SeriesRun::_wait_for_disk() {
    // The results of a scan are on the disk before the next one starts, or
    // the series learns that the disk fails.
    disk_writer().flush(kDiskWait);
    const std::lock_guard lock(disk_->mutex);
    if (!disk_->failure.empty())
        throw std::runtime_error(disk_->failure);
}

void SeriesRun::_saved(const series::SeriesResult& so_far) {
    {
        const std::lock_guard lock(disk_->mutex);
        if (!disk_->failure.empty() && !so_far.ended_at)
            throw std::runtime_error(disk_->failure);
        if (!disk_->writer)
            return;  // no folder: nothing was measured either
    }
    disk_writer().post(
        "серия: " + folder().filename().string(),
        [disk = disk_, copy = so_far] {
            try {
                disk->writer->write(copy);
            } catch (const std::exception& e) {
                const std::lock_guard lock(disk->mutex);
                if (disk->failure.empty())
                    disk->failure = e.what();
                return std::string(e.what());
            }
            return std::string();
        });
    // The steps now whole go to the service, each once.
    std::vector<std::pair<series::StepResult, int>> whole;
    for (const series::StepResult& step : so_far.steps) {
        const bool done = step.complete || (so_far.ended_at && !step.scans.empty());
        if (done && std::find(published_.begin(), published_.end(), step.index) == published_.end()) {
            published_.push_back(step.index);
            whole.emplace_back(step, step.index);
        }
    }
    QMetaObject::invokeMethod(
        this,
        [this, copy = so_far, whole = std::move(whole)] {
            result_ = copy;
            if (setup_.link != nullptr) {
                for (const auto& [step, index] : whole) {
                    const series::Spectrum& s = step.mean_spectrum;
                    Record block = Record::object();
                    block["id"] = folder().filename().string();
                    block["step"] = index;
                    block["levels"] = step.levels;
                    setup_.link->publish_series_spectrum(
                        s.nm, s.values, metrics::to_json(metrics::describe(s.nm, s.values)),
                        block);
                }
            }
            emit updated();
        },
        Qt::QueuedConnection);
}

series::Io SeriesRun::_io() {
    series::Io io;
    io.light = [this](const std::vector<series::SlotValue>& values) { _light(values); };
    io.scan = [this] {
        const SpectrumLists lists = setup_.spectrometer->measure();
        series::ScanResult scan;
        scan.time = std::chrono::system_clock::now();
        scan.spectrum.nm = lists.nm;
        scan.spectrum.values = lists.values;
        scan.device_metrics = lists.info;
        return scan;
    };
    io.now = [] { return std::chrono::steady_clock::now(); };
    io.wall = [] { return std::chrono::system_clock::now(); };
    io.wait_until = [this](series::SteadyTime until) {
        std::unique_lock lock(wait_mutex_);
        return !wake_.wait_until(lock, until, [this] { return stop_.load(); });
    };
    io.stop_requested = [this] { return stop_.load(); };
    io.progress = [this](const series::Progress& p) {
        QMetaObject::invokeMethod(
            this,
            [this, p] {
                progress_ = p;
                emit progressed();
            },
            Qt::QueuedConnection);
    };
    io.saved = [this](const series::SeriesResult& so_far) {
        _saved(so_far);
        if (!so_far.ended_at)
            _wait_for_disk();
    };
    return io;
}

void SeriesRun::_run() {
    series::SeriesResult result;
    try {
        const std::filesystem::path folder =
            series::make_series_folder(setup_.parent, std::chrono::system_clock::now());
        const std::lock_guard lock(disk_->mutex);
        disk_->folder = folder;
        disk_->writer = std::make_unique<series::SeriesWriter>(folder);
    } catch (const std::exception& e) {
        result.plan = setup_.plan;
        result.status = series::Status::Failed;
        result.error = e.what();
        result.started_at = std::chrono::system_clock::now();
        result.ended_at = result.started_at;
        _after(result);
        return;
    }
    // (run_series keeps the results on the disk itself, the last time with
    // the series ended.)
    // What the driven and held slots go back to: what the stream sent there
    // before, or dark.
    std::vector<series::SlotValue> restore = series::slots_all(setup_.plan, 0);
    if (setup_.plan.after == series::After::Restore) {
        for (series::SlotValue& v : restore)
            v.value = setup_.stream->value_at(setup_.plan.artnet.universe, v.slot);
    }
    series::Io io = _io();
    const bool simulated = setup_.spectrometer->set_simulated_scene(_luminaire());
    result = series::run_series(setup_.plan, restore, io, setup_.device_model,
                                setup_.device_name);
    if (simulated)
        setup_.spectrometer->set_simulated_scene({});
    _after(result);
}

// The simulated device looks at a simulated luminaire lit by the series'
// own levels on the stream (a warm channel on the first driven slot, a cool
// one on the second or on the first held slot), as the command's simulated
// device and the device emulator's luminaire mode do: a series tried
// without hardware then draws a dimming curve, not a flat line.
FakeHPCS330Pro::Scene SeriesRun::_luminaire() const {
    std::vector<int> at;
    for (const series::DrivenChannel& c : setup_.plan.channels)
        at.push_back(c.address - 1);
    for (const series::HeldChannel& h : setup_.plan.hold)
        at.push_back(h.address - 1);
    struct Lit {
        std::mutex mutex;
        std::optional<std::chrono::steady_clock::time_point> since;
    };
    auto lit = std::make_shared<Lit>();
    return [stream = setup_.stream, universe = setup_.plan.artnet.universe,
            warm = at.empty() ? -1 : at[0], cool = at.size() < 2 ? -1 : at[1],
            lit](const std::vector<double>& nm) {
        series::LuminaireState state;
        state.warm = warm < 0 ? 0.0 : stream->value_at(universe, warm) / 255.0;
        state.cool = cool < 0 ? 0.0 : stream->value_at(universe, cool) / 255.0;
        const auto now = std::chrono::steady_clock::now();
        const std::lock_guard lock(lit->mutex);
        if (state.warm == 0.0 && state.cool == 0.0)
            lit->since.reset();
        else if (!lit->since)
            lit->since = now;
        state.seconds_lit =
            lit->since ? std::chrono::duration<double>(now - *lit->since).count() : 0.0;
        return series::LuminaireModel{}.spectrum(nm, state);
    };
}

void SeriesRun::_after(const series::SeriesResult& result) {
    Stream& stream = *setup_.stream;
    if (setup_.plan.after == series::After::Dark) {
        // The mapping's own rows at those slots go dark too, or the stream
        // would light them again once the series lets go.
        const std::vector<StreamSlot> mapped = stream.mapped_slots();
        std::vector<double> levels = stream.levels();
        const std::vector<series::SlotValue> ours = series::slots_all(setup_.plan, 0);
        bool changed = false;
        for (std::size_t i = 0; i < mapped.size() && i < levels.size(); ++i) {
            for (const series::SlotValue& v : ours) {
                if (mapped[i].universe == setup_.plan.artnet.universe && mapped[i].slot == v.slot &&
                    levels[i] != 0.0) {
                    levels[i] = 0.0;
                    changed = true;
                }
            }
        }
        if (changed)
            stream.set_levels(std::move(levels));
    }
    stream.clear_overlay();
    disk_writer().flush(kDiskWait);
    QMetaObject::invokeMethod(
        this,
        [this, result] {
            result_ = result;
            running_ = false;
            if (thread_.joinable())
                thread_.join();
            emit finished();
        },
        Qt::QueuedConnection);
}

}  // namespace tavrelo
