#pragma once
// "Серия замеров": the window of a measurement series, non-modal, opened by
// "Серия…" on the Spectrometer screen. The plan's form (or a plan loaded
// from a JSON file, and saved to one), "Старт" and "Стоп", the progress
// with "шаг k из N" and the time, the table of steps, the plots, and
// "Открыть папку" for the results. The series runs through the agent's own
// stream and spectrometer connection (SeriesRun); the main window keeps the
// rest of the agent out of its way while it runs.
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "series/plan.hpp"

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace tavrelo {

class AppState;
class MqttLink;
class PlanForm;
class PlotView;
class SeriesRun;
class Spectrometer;
class Stream;

class SeriesWindow : public QWidget {
    Q_OBJECT
  public:
    // What the series needs of the agent, asked at each start.
    struct Site {
        AppState* hub = nullptr;
        MqttLink* link = nullptr;
        Stream* stream = nullptr;
        std::function<std::shared_ptr<Spectrometer>()> spectrometer;
        // The Art-Net screen's node and universe.
        std::function<series::ArtNetTarget()> artnet;
        // The device's model and the name the operator gave it.
        std::function<std::pair<std::string, std::string>()> device;
        std::filesystem::path parent;  // where the series folders go
    };

    explicit SeriesWindow(Site site, QWidget* parent = nullptr);
    ~SeriesWindow() override;

    bool running() const;
    // The running series' name for the refusals of remote commands.
    QString series_name() const;
    SeriesRun* run() const { return run_.get(); }
    // The plan as the form says it, or why not ("план серии: …").
    std::variant<series::Plan, series::PlanError> plan() const;

    void _start();
    void _stop();
    void _load_plan(const QString& path);
    void _save_plan(const QString& path);

  signals:
    void runningChanged(bool running);
    // "шаг k из N" for the status bar.
    void stepChanged(const QString& text);
    // The series ended: its status line ("готово", "прервано", "ошибка: …").
    void ended(const QString& status);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    QWidget* _build_plan();
    QWidget* _build_run();
    void _connect_signals();
    void _show_progress();
    void _show_results();
    void _finished();
    void _refuse(const QString& why);

    Site site_;
    std::unique_ptr<SeriesRun> run_;
    PlanForm* form_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* load_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* open_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* times_ = nullptr;
    QLabel* state_ = nullptr;
    QTableWidget* steps_ = nullptr;
    std::vector<PlotView*> plots_;
    std::filesystem::path last_folder_;
};

}  // namespace tavrelo
