#pragma once
// A measurement series run by the agent: on a thread of its own, through
// the agent's own 40 Hz stream (an overlay on the plan's universe, never a
// second sender) and its spectrometer connection (never a second open of
// the port). The results go to a folder of their own in the agent home
// through the disk writer, and each finished step's spectrum to the service
// (through the outbox, so that a series run while the broker is away
// reaches it later, whole).
//
// A failure of the disk ends the series as any other does: "ошибка: …",
// the levels put back, what was measured kept. A blackout during the series
// ends it too, and the lights stay dark.
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "series/plan.hpp"
#include "series/run.hpp"
#include "tavrelo/spectrometer_dev/fake_device.hpp"

namespace tavrelo {

class MqttLink;
class Spectrometer;
class Stream;

class SeriesRun : public QObject {
    Q_OBJECT
  public:
    struct Setup {
        series::Plan plan;  // with the node and universe of the Art-Net screen
        std::shared_ptr<Spectrometer> spectrometer;
        Stream* stream = nullptr;
        std::string device_model;
        std::string device_name;
        std::filesystem::path parent;  // the series folders' folder
        MqttLink* link = nullptr;      // may be null
    };

    SeriesRun(Setup setup, QObject* parent = nullptr);
    // Asks the run to stop and waits for its thread.
    ~SeriesRun() override;

    void start();
    // Ends after the current scan, as "прервано".
    void stop();
    bool running() const { return running_; }
    const series::Plan& plan() const { return setup_.plan; }
    // The results so far, as of the last update.
    const series::SeriesResult& result() const { return result_; }
    const series::Progress& progress() const { return progress_; }
    std::filesystem::path folder() const;

  signals:
    void progressed();
    void updated();
    void finished();

  private:
    void _run();
    series::Io _io();
    void _light(const std::vector<series::SlotValue>& values);
    void _saved(const series::SeriesResult& so_far);
    void _wait_for_disk();
    void _after(const series::SeriesResult& result);
    FakeHPCS330Pro::Scene _luminaire() const;

    Setup setup_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stop_{false};
    std::mutex wait_mutex_;
    std::condition_variable wake_;
    std::uint64_t dark_seen_ = 0;
    std::vector<int> published_;  // steps whose spectrum went to the service
    // Shared with the disk writer's jobs.
    struct Disk;
    std::shared_ptr<Disk> disk_;
    series::SeriesResult result_;
    series::Progress progress_;
    std::thread thread_;
};

}  // namespace tavrelo
