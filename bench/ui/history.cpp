// The Spectrometer screen's history and chart: how long 10,000 measurement
// files take to appear in the list and the longest UI stall meanwhile, the
// chart's paint with one (next to the previous way, every point drawn) and
// with eight spectra of 2,000 points, a row's
// selection to its curve on the chart; then the analysis window: its
// computation, the stall meanwhile, the paint of its drawings, its PDF.
//
//   build-*/bench/ui/bench_history [files]
//
// The files are written first (671 points each, as an HPCS-330Pro's; about
// 15 KB), so they are read from the page cache: the listing's own cost.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "percentile.hpp"
#include "tavrelo/config/config.hpp"
#include "tavrelo/local_time.hpp"
#include "tavrelo/testing/scratch_dir.hpp"
#include "tavrelo/ui/app_state.hpp"
#include "tavrelo/ui/pages/analysis_window.hpp"
#include "spectrum_io/measurement_file.hpp"
#include "tavrelo/ui/pages/page_spectrometer.hpp"
#include "tavrelo/ui/widgets/cie_diagram.hpp"
#include "tavrelo/ui/widgets/history_list.hpp"
#include "tavrelo/ui/widgets/spectrum_view.hpp"
#include "tavrelo/ui/widgets/tm30_graphic.hpp"
#include "tavrelo/write_queue.hpp"
#include "ui_stall_probe.hpp"

namespace {

using tavrelo::bench::UiStallProbe;

constexpr int kDevicePoints = 671;
constexpr int kChartPoints = 2000;
constexpr int kPaints = 200;

std::vector<double> wavelengths(int n) {
    std::vector<double> nm;
    for (int i = 0; i < n; ++i)
        nm.push_back(std::round((380.0 + i * 620.0 / (n - 1)) * 1000.0) / 1000.0);
    return nm;
}

std::vector<double> bump(const std::vector<double>& nm, double peak, double scale) {
    std::vector<double> vals;
    for (const double x : nm)
        vals.push_back(scale * (0.05 + std::exp(-std::pow((x - peak) / 25.0, 2))) / 3.0);
    return vals;
}

void write_files(const std::filesystem::path& folder, int count) {
    const auto start = std::chrono::system_clock::now() - std::chrono::hours(24 * 365);
    const std::vector<double> nm = wavelengths(kDevicePoints);
    const tavrelo::json::Json summary = {{"peak_nm", 453.104}, {"cct", 5852}, {"ra", 72.1}};
    for (int i = 0; i < count; ++i) {
        const auto when = start + std::chrono::seconds(37 * i);
        tavrelo::save_measurement_file(
            folder, when,
            tavrelo::measurement_text(when, summary, nm, bump(nm, 420.0 + i % 200, 1.0 + i % 7)));
    }
}

// Median of 200 paints of `widget` at `size`, after one that fills caches.
double paint_ms(QWidget& widget, QSize size) {
    widget.resize(size);
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    widget.render(&image);
    std::vector<double> ms;
    for (int i = 0; i < kPaints; ++i) {
        QElapsedTimer t;
        t.start();
        widget.render(&image);
        ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    return tavrelo::bench::percentile(ms, 0.5);
}

// The chart at the size it has in the window.
const QSize kChartSize(900, 260);
const QSize kDiagramSize(420, 420);

void chart_figures() {
    const std::vector<double> nm = wavelengths(kChartPoints);
    tavrelo::SpectrumView one;
    one.set_spectrum(nm, bump(nm, 453.0, 1.0));
    // As before: every point into the 2 px antialiased stroke and the fill.
    one.set_every_point(true);
    const double every_point = paint_ms(one, kChartSize);
    one.set_every_point(false);
    std::printf("%-56s %8.2f ms\n", "chart paint, 1 spectrum of 2,000 points (median)",
                paint_ms(one, kChartSize));
    std::printf("%-56s %8.2f ms\n", "  previous: every point drawn (median)", every_point);
    std::vector<tavrelo::ChartCurve> curves;
    for (int i = 0; i < tavrelo::HistoryList::kMaxChecked; ++i)
        curves.push_back({nm, bump(nm, 430.0 + 25 * i, 1.0 + i),
                          tavrelo::HistoryList::overlay_colour(i),
                          QStringLiteral("16.12 12:0%1:00").arg(i)});
    tavrelo::SpectrumView eight;
    eight.set_curves(curves, true);
    std::printf("%-56s %8.2f ms\n", "chart paint, 8 spectra of 2,000 points (median)",
                paint_ms(eight, kChartSize));
}

// "Анализ…" on a row: the window's computation on a worker, the UI stall
// meanwhile, then each drawing's paint at 420 × 420 px.
void analysis_figures(tavrelo::PageSpectrometer& page, tavrelo::HistoryList& history) {
    history.select_row(0);
    for (int row = 1; row <= tavrelo::HistoryList::kMaxChecked && row < history.row_count(); ++row)
        history.set_checked(row, true);
    UiStallProbe probe;
    probe.start();
    QElapsedTimer clock;
    clock.start();
    page._analyse();
    auto* window = page.findChild<tavrelo::AnalysisWindow*>();
    while (!window->ready() && clock.elapsed() < 30000)
        UiStallProbe::idle(1);
    const double ready_ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    UiStallProbe::idle(50);
    std::printf("%-56s %8.1f ms\n", "analysis window: click to all three tabs filled", ready_ms);
    std::printf("%-56s %8.1f ms\n", "longest UI stall meanwhile (goal < 50 ms)", probe.stop());
    std::printf("%-56s %8.2f ms\n", "CIE diagram paint, 420 px, 8 overlay points (median)",
                paint_ms(*window->findChild<tavrelo::CieDiagram*>(), kDiagramSize));
    std::printf("%-56s %8.2f ms\n", "TM-30 vector graphic paint, 420 px (median)",
                paint_ms(*window->findChild<tavrelo::Tm30Graphic*>(), kDiagramSize));
    QElapsedTimer pdf;
    pdf.start();
    const QByteArray bytes = window->pdf_bytes();
    std::printf("%-56s %8.1f ms (%lld KB)\n", "one-page PDF drawn (on the UI thread)",
                static_cast<double>(pdf.nsecsElapsed()) / 1e6,
                static_cast<long long>(bytes.size() / 1024));
}

}  // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 10000;
    const tavrelo::testing::ScratchDir home("tavrelo-bench-history");
    setenv("TAVRELO_AGENT_HOME", home.path().c_str(), 1);
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    std::printf("writing %d measurement files of %d points…\n", files, kDevicePoints);
    write_files(tavrelo::config::HOME() / "measurements", files);

    tavrelo::AppState hub;
    tavrelo::config::Json cfg = tavrelo::config::DEFAULTS();
    UiStallProbe probe;
    probe.start();
    QElapsedTimer clock;
    clock.start();
    tavrelo::PageSpectrometer page(&hub, cfg);
    page.resize(1000, 800);
    page.show();
    auto* history = page.findChild<tavrelo::HistoryList*>(QStringLiteral("history"));
    while (history->row_count() < files && clock.elapsed() < 60000)
        UiStallProbe::idle(1);
    const double listed_ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    UiStallProbe::idle(100);
    const double stall_ms = probe.stop();
    std::printf("%-56s %8.1f ms\n", "history of the files listed, from the screen's start",
                listed_ms);
    std::printf("%-56s %8.1f ms\n", "longest UI stall meanwhile (goal < 50 ms)", stall_ms);

    // A row selected: its file read on a worker, then drawn.
    auto* view = page.findChild<tavrelo::SpectrumView*>(QStringLiteral("spectrum_view"));
    std::vector<double> select_ms;
    const int first = std::max(0, std::min(100, files - 20));
    for (int row = first; row < std::min(files, first + 20); ++row) {
        history->select_row(row);
        QElapsedTimer t;
        t.start();
        const QString label = tavrelo::HistoryList::legend_label(history->entry(row));
        while (view->curve_count() != 1 || view->curves()[0].label != label)
            UiStallProbe::idle(0);
        select_ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    std::printf("%-56s %8.2f ms\n", "a row selected to its curve on the chart (median of 20)",
                tavrelo::bench::percentile(select_ms, 0.5));

    chart_figures();
    analysis_figures(page, *history);
    tavrelo::flush_writers(std::chrono::seconds(10));
    return 0;
}
