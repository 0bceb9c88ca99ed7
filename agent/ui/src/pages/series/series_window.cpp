/*
 * Lets the operator set up, start, watch and stop a measurement series. Start reads the plan from
 * the form, takes the Art-Net target, spectrometer and stream from the Site given at construction,
 * and makes a SeriesRun. The run's signals then refill the screen, each slot reading the run's own
 * progress or result. The run is kept after its end, so its name and results stay readable until
 * the next start replaces it. Starting locks the form and the load button, and the run's end
 * unlocks them. Plan files are read and written in the background, and their failures land in the
 * same error line as a refused start.
 */
#include "tavrelo/ui/pages/series_window.hpp"

#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>

#include "plan_form.hpp"
#include "series/files.hpp"
#include "series/plots.hpp"
#include "series/report.hpp"
#include "series_run.hpp"
#include "tavrelo/atomic_file.hpp"
#include "tavrelo/handover.hpp"
#include "tavrelo/ui/app_state.hpp"
#include "tavrelo/ui/config_save.hpp"
#include "tavrelo/ui/pages/page_spectrometer.hpp"
#include "tavrelo/ui/pages/row.hpp"
#include "tavrelo/ui/widgets/plain_text.hpp"
#include "tavrelo/ui/widgets/plot_view.hpp"
#include "tavrelo/ui/widgets/window_role.hpp"
#include "tavrelo/utf8_text.hpp"

namespace tavrelo {
namespace {

constexpr QSize kWindowSize(1150, 760);
// An upper limit on what is drawn: this many views are made once, and any plot series_plots
// returns beyond them is not shown.
constexpr int kPlots = 3;
QPushButton* button(const QString& text, const char* name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromUtf8(name));
    return b;
}

// Rounds to whole seconds before splitting, so carries come out right: 59.6 gives "01:00", not
// "00:60". From an hour up the hours lead unpadded: 3725 s gives "1:02:05", as 3725 / 60 = 62 and
// 62 % 60 = 2. A negative time shows as "00:00".
QString clock_text(double seconds) {
    const long s = std::lround(std::max(0.0, seconds));
    return s >= 3600 ? QStringLiteral("%1:%2:%3")
                           .arg(s / 3600)
                           .arg(s / 60 % 60, 2, 10, QChar('0'))
                           .arg(s % 60, 2, 10, QChar('0'))
                     : QStringLiteral("%1:%2").arg(s / 60, 2, 10, QChar('0')).arg(s % 60, 2, 10,
                                                                                 QChar('0'));
}

// The cells go into the table by position, so step_row must keep the order of
// series::kStepColumns, which names the columns.
QStringList row_texts(const series::StepResult& step) {
    QStringList texts;
    for (const std::string& cell : series::step_row(step))
        texts << QString::fromStdString(cell);
    return texts;
}

}  // namespace

SeriesWindow::SeriesWindow(Site site, QWidget* parent)
    : QWidget(parent, Qt::Window), site_(std::move(site)) {
    setObjectName(QStringLiteral("series_window"));
    give_window_role(this);
    setWindowTitle(QStringLiteral("Серия замеров"));
    resize(kWindowSize);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(_build_plan());
    layout->addWidget(_build_run(), 1);
    // Last, because it connects widgets that the two build methods have only just created.
    _connect_signals();
}

// SeriesRun is a complete type here, which destroying run_ needs. That destruction asks a series
// still under way to stop and waits for its thread, so it can block for the rest of a scan.
SeriesWindow::~SeriesWindow() = default;

QWidget* SeriesWindow::_build_plan() {
    auto* column = new QWidget(this);
    auto* layout = new QVBoxLayout(column);
    form_ = new PlanForm(column);
    layout->addWidget(form_);
    error_ = plain_label(column);
    error_->setObjectName(QStringLiteral("series_error"));
    // A refusal can be a long sentence; unwrapped, it would widen the whole column at the cost of
    // the table and plots.
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: #cc3b47;"));
    layout->addWidget(error_);
    load_ = button(QStringLiteral("Загрузить план…"), "series_load", column);
    save_ = button(QStringLiteral("Сохранить план…"), "series_save", column);
    layout->addLayout(_row({load_, save_}));
    layout->addStretch(1);
    return column;
}

QWidget* SeriesWindow::_build_run() {
    auto* column = new QWidget(this);
    auto* layout = new QVBoxLayout(column);
    start_ = button(QStringLiteral("Старт"), "series_start", column);
    stop_ = button(QStringLiteral("Стоп"), "series_stop", column);
    stop_->setEnabled(false);
    open_ = button(QStringLiteral("Открыть папку"), "series_open", column);
    open_->setEnabled(false);
    QHBoxLayout* buttons = _row({start_, stop_, open_});
    buttons->addStretch(1);
    layout->addLayout(buttons);
    progress_ = new QProgressBar(column);
    progress_->setObjectName(QStringLiteral("series_progress"));
    progress_->setAccessibleName(QStringLiteral("Ход серии"));
    // Not 0 to 0: Qt draws such a range as a moving busy bar, though nothing runs yet.
    progress_->setRange(0, 1);
    progress_->setValue(0);
    progress_->setFormat(QStringLiteral("—"));
    layout->addWidget(progress_);
    times_ = plain_label(column);
    times_->setObjectName(QStringLiteral("series_times"));
    state_ = plain_label(column);
    state_->setObjectName(QStringLiteral("series_state"));
    layout->addLayout(_row({times_, state_}));
    steps_ = new QTableWidget(0, static_cast<int>(series::kStepColumns.size()), column);
    steps_->setObjectName(QStringLiteral("series_steps"));
    steps_->setAccessibleName(QStringLiteral("Шаги серии"));
    QStringList headers;
    for (const char* title : series::kStepColumns)
        headers << QString::fromUtf8(title);
    steps_->setHorizontalHeaderLabels(headers);
    steps_->verticalHeader()->hide();
    steps_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    steps_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(steps_, 1);
    auto* plots = new QHBoxLayout;
    for (int i = 0; i < kPlots; ++i) {
        auto* view = new PlotView(column);
        view->setObjectName(QStringLiteral("series_plot_%1").arg(i));
        plots->addWidget(view);
        plots_.push_back(view);
    }
    layout->addLayout(plots, 1);
    return column;
}

void SeriesWindow::_connect_signals() {
    connect(start_, &QPushButton::clicked, this, &SeriesWindow::_start);
    connect(stop_, &QPushButton::clicked, this, &SeriesWindow::_stop);
    connect(open_, &QPushButton::clicked, this, [this] {
        if (!last_folder_.empty())
            PageSpectrometer::open_folder(QString::fromStdString(last_folder_.string()));
    });
    connect(load_, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(
            this, QStringLiteral("План серии"), QString(), QStringLiteral("JSON (*.json)"));
        // A cancelled dialog gives an empty path, and then nothing is done.
        if (!path.isEmpty())
            _load_plan(path);
    });
    connect(save_, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(
            this, QStringLiteral("План серии"), QStringLiteral("plan.json"),
            QStringLiteral("JSON (*.json)"));
        if (!path.isEmpty())
            _save_plan(path);
    });
}

bool SeriesWindow::running() const {
    return run_ && run_->running();
}

// Taken from the run's plan, not from the form, which may be edited once the series has ended.
// Empty before the first start; a run whose plan has no name gets a substitute text, so journal
// lines and refusals still read well.
QString SeriesWindow::series_name() const {
    if (!run_)
        return {};
    const std::string& name = run_->plan().name;
    return name.empty() ? QStringLiteral("без названия") : qs(name);
}

// The form does not supply the Art-Net target: it is read from the site at each call and written
// into the parsed plan in place, so a change of node on the Art-Net screen counts from the next
// start or save. An empty host turns a plan that is otherwise good into a PlanError.
std::variant<series::Plan, series::PlanError> SeriesWindow::plan() const {
    auto read = series::read_plan(form_->plan_json(), series::ArtNetFrom::Caller);
    if (auto* plan = std::get_if<series::Plan>(&read)) {
        plan->artnet = site_.artnet ? site_.artnet() : series::ArtNetTarget{};
        if (plan->artnet.host.empty())
            return series::PlanError{"artnet.host", "адрес узла на экране Art-Net не задан"};
    }
    return read;
}

void SeriesWindow::_refuse(const QString& why) {
    error_->setText(why);
}

// All checks come before any change: a refusal only sets the error line and leaves the earlier run
// with its results as they were.
void SeriesWindow::_start() {
    if (running())
        return;
    const auto read = plan();
    if (const auto* refused = std::get_if<series::PlanError>(&read)) {
        _refuse(qs(refused->text()));
        return;
    }
    std::shared_ptr<Spectrometer> spectrometer = site_.spectrometer ? site_.spectrometer() : nullptr;
    if (!spectrometer || !site_.stream) {
        _refuse(QStringLiteral("спектрометр не подключён"));
        return;
    }
    error_->clear();
    SeriesRun::Setup setup;
    setup.plan = std::get<series::Plan>(read);
    // The run shares ownership of the spectrometer, but the stream and the link go in as plain
    // pointers and must outlive it.
    setup.spectrometer = std::move(spectrometer);
    setup.stream = site_.stream;
    if (site_.device)
        std::tie(setup.device_model, setup.device_name) = site_.device();
    setup.parent = site_.parent;
    setup.link = site_.link;
    // Replaces the earlier run, whose destructor joins its thread; the running() check above means
    // that series is already over.
    run_ = std::make_unique<SeriesRun>(std::move(setup));
    // Connected before start(), so that no signal of the new run is missed.
    connect(run_.get(), &SeriesRun::progressed, this, &SeriesWindow::_show_progress);
    connect(run_.get(), &SeriesRun::updated, this, &SeriesWindow::_show_results);
    connect(run_.get(), &SeriesRun::finished, this, &SeriesWindow::_finished);
    // Only the rows are cleared here. The plots and the folder button still belong to the earlier
    // series until the first update of this one.
    steps_->setRowCount(0);
    state_->setText(QStringLiteral("идёт"));
    start_->setEnabled(false);
    stop_->setEnabled(true);
    form_->setEnabled(false);
    load_->setEnabled(false);
    run_->start();
    if (site_.hub != nullptr) {
        const series::Plan& p = run_->plan();
        // Only a sweep has a step count to log: five levels give "шагов: 5", while 0 selects the
        // stabilisation wording.
        const int steps = p.kind == series::Kind::Sweep ? static_cast<int>(p.levels.size()) : 0;
        site_.hub->log(QStringLiteral("серия замеров «%1» начата: %2")
                           .arg(series_name(),
                                steps > 0 ? QStringLiteral("шагов: %1").arg(steps)
                                          : QStringLiteral("стабилизация")),
                       QStringLiteral("info"));
    }
    emit runningChanged(true);
}

// Only a request: the run ends after its current scan, and the other controls stay locked until
// _finished. The button goes off at once, as a second press would add nothing.
void SeriesWindow::_stop() {
    if (running()) {
        run_->stop();
        state_->setText(QStringLiteral("останавливается после текущего скана…"));
        stop_->setEnabled(false);
    }
}

void SeriesWindow::_show_progress() {
    const series::Progress& p = run_->progress();
    // At least 1, since a plan with 0 steps would otherwise turn the bar into Qt's busy indicator.
    progress_->setRange(0, std::max(1, p.steps));
    // The step number counts from 1 and names the step under way, so the bar shows the steps
    // before it: step 3 of 10 gives 2, and step 10 gives 9. Only _finished fills the bar.
    progress_->setValue(std::max(0, p.step - 1));
    const QString step = QStringLiteral("шаг %1 из %2").arg(p.step).arg(p.steps);
    progress_->setFormat(step);
    QString times = QStringLiteral("прошло %1").arg(clock_text(p.elapsed_s));
    // The remaining time is optional; without an estimate only the elapsed time and the phase are
    // shown.
    if (p.remaining_s)
        times += QStringLiteral(", осталось ~%1").arg(clock_text(*p.remaining_s));
    times_->setText(times + QStringLiteral(" · ") + qs(p.phase));
    emit stepChanged(step);
}

// Redraws everything from the whole result so far, not from a difference, so a repeated call does
// no harm; _finished relies on that.
void SeriesWindow::_show_results() {
    const series::SeriesResult& result = run_->result();
    steps_->setRowCount(static_cast<int>(result.steps.size()));
    for (std::size_t r = 0; r < result.steps.size(); ++r) {
        const QStringList texts = row_texts(result.steps[r]);
        for (int c = 0; c < texts.size(); ++c) {
            auto* item = steps_->item(static_cast<int>(r), c);
            // An item is made once per cell and then reused by later updates; the table owns it
            // and deletes it when its row goes.
            if (item == nullptr) {
                item = new QTableWidgetItem;
                steps_->setItem(static_cast<int>(r), c, item);
            }
            item->setText(texts[c]);
        }
    }
    const std::vector<series::Plot> plots = series::series_plots(result);
    for (std::size_t i = 0; i < plots_.size(); ++i) {
        // With one plot in the result, the first view is drawn and the other two are hidden.
        plots_[i]->setVisible(i < plots.size());
        if (i < plots.size())
            plots_[i]->set_plot(plots[i]);
    }
    last_folder_ = run_->folder();
    open_->setEnabled(!last_folder_.empty());
}

void SeriesWindow::_finished() {
    // First, because it also refreshes last_folder_, which the journal line below names.
    _show_results();
    const series::SeriesResult& result = run_->result();
    const QString status = qs(series::status_text(result));
    state_->setText(status);
    // A series that ended in another way leaves the bar where it stopped, showing how far it got.
    if (result.status == series::Status::Done)
        progress_->setValue(progress_->maximum());
    // The whole run's time; nothing is left nor under way any more.
    if (result.ended_at)
        times_->setText(QStringLiteral("прошло %1").arg(clock_text(
            std::chrono::duration<double>(*result.ended_at - result.started_at).count())));
    start_->setEnabled(true);
    stop_->setEnabled(false);
    form_->setEnabled(true);
    load_->setEnabled(true);
    if (site_.hub != nullptr) {
        // A series stopped by the operator is not a fault, so it is logged as "ok".
        const bool bad = result.status == series::Status::Failed ||
                         result.status == series::Status::NotStable;
        site_.hub->log(QStringLiteral("серия замеров «%1»: %2%3")
                           .arg(series_name(), status,
                                last_folder_.empty() ? QString()
                                                     : QStringLiteral(" — ") +
                                                           qs(last_folder_.string())),
                       bad ? QStringLiteral("bad") : QStringLiteral("ok"));
    }
    // The order matters to the main window: it first unlocks its screens and removes the status
    // label, then reports the final status to the service.
    emit runningChanged(false);
    emit ended(status);
}

void SeriesWindow::_load_plan(const QString& path) {
    // The first function only reads the file and touches no widget; parsing and display wait for
    // the second, which gets its outcome.
    run_in_background(
        this, [file = path_from_text(path.toStdString())] {
            std::string failure;
            std::string text = read_file(file, failure);
            // An empty text counts as a failure too. The exception carries the reader's own reason
            // if it gave one, and arrives below as outcome.error.
            if (text.empty())
                throw std::runtime_error(failure.empty() ? "файл пуст или не найден" : failure);
            return text;
        },
        [this](Outcome<std::string> outcome) {
            if (!outcome.ok()) {
                _refuse(QStringLiteral("план не прочитан: ") + outside_text(outcome.error));
                return;
            }
            // A target stored in the file has no effect on a later series, as plan() overwrites it
            // with the site's. A refused file leaves the form's present plan alone.
            const auto read = series::read_plan_text(*outcome.value, series::ArtNetFrom::Caller);
            if (const auto* refused = std::get_if<series::PlanError>(&read)) {
                _refuse(qs(refused->text()));
                return;
            }
            error_->clear();
            form_->show_plan(std::get<series::Plan>(read));
        });
}

// Goes through the same plan() as a start, so only a plan that passes its checks is written, and
// saving too needs a host on the Art-Net screen.
void SeriesWindow::_save_plan(const QString& path) {
    const auto read = plan();
    if (const auto* refused = std::get_if<series::PlanError>(&read)) {
        _refuse(qs(refused->text()));
        return;
    }
    // Made into text before the write begins, so edits to the form during the write cannot reach
    // the file.
    const std::string text = json::dump_indented(series::plan_json(std::get<series::Plan>(read))) + "\n";
    // The write reports by a string, where empty means success; only a failure is shown.
    write_on_disk(path.toStdString(),
                  [file = path_from_text(path.toStdString()), text] {
                      return write_file_atomically(file, text);
                  },
                  this, [this](const std::string& error) {
                      if (!error.empty())
                          _refuse(QStringLiteral("план не сохранён: ") + outside_text(error));
                  });
}

// Closing must hide the window, not delete it: MainWindow keeps its pointer and shows the same
// window again, and deleting it would also end the run.
void SeriesWindow::closeEvent(QCloseEvent* event) {
    // A running series goes on with its window closed; it is shown again by
    // "Серия…".
    QWidget::closeEvent(event);
}

}  // namespace tavrelo
