/*
 * Reads a stored measurement, analyses it in a background job and shows the result as a
 * chromaticity diagram, TM-30 figures and a text report, with a PDF export. The constructor builds
 * the widgets, connects them and then starts the job, whose outcome goes to either _show or
 * _show_failure. _show keeps the analysis and the measurement as members; pdf_bytes needs both, so
 * the export button stays disabled until then. The diagram and the TM-30 graphic serve twice: they
 * are shown on the tabs and are also painted into the PDF.
 */
#include "tavrelo/ui/pages/analysis_window.hpp"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>

#include "tavrelo/config/config.hpp"
#include "tavrelo/handover.hpp"
#include "tavrelo/local_time.hpp"
#include "tavrelo/rounding.hpp"
#include "tavrelo/spectrum_export/spectrum_export.hpp"
#include "tavrelo/ui/config_save.hpp"
#include "tavrelo/ui/pages/row.hpp"
#include "tavrelo/ui/widgets/cie_diagram.hpp"
#include "tavrelo/ui/widgets/plain_text.hpp"
#include "tavrelo/ui/widgets/window_role.hpp"
#include "tavrelo/ui/widgets/spectrum_view.hpp"
#include "tavrelo/ui/widgets/tm30_graphic.hpp"

namespace tavrelo {
namespace {

constexpr int kWindowWidth = 900;
constexpr int kWindowHeight = 620;
constexpr int kFiguresPoints = 11;
const char kNoValue[] = "—";

// The PDF page: A4 at 150 dots per inch, in those dots.
constexpr int kPdfDpi = 150;
constexpr double kPdfMargin = 70.0;
// The width left between the side margins: 1240 - 2 * 70 = 1100 dots. 1240 is the 210 mm of an A4
// page at 150 dots per inch, so a change of kPdfDpi needs a new number here.
constexpr double kPdfWidth = 1240.0 - 2 * kPdfMargin;

// An absent value becomes the dash, so it can't be mistaken for a measured 0.
QString fixed(std::optional<double> v, int decimals) {
    return v ? qs(format_fixed(*v, decimals)) : QString::fromUtf8(kNoValue);
}

QString kelvin(std::optional<double> v) {
    return v ? qs(format_fixed(*v, 0)) + QStringLiteral(" K") : QString::fromUtf8(kNoValue);
}

// The main figures, for the chromaticity tab's side and the PDF's table.
std::vector<std::pair<QString, QString>> main_figures(const Analysis& a) {
    // The order matters to both callers: _show stops at "Ra", so what stands before it is the side
    // list of the colour tab, and the PDF fills its left column with the first half. Values are
    // already text here, with a dash for those the analysis lacks.
    return {
        {QStringLiteral("CCT"), kelvin(a.cct_k)},
        {QStringLiteral("Duv"), fixed(a.duv, 4)},
        {QStringLiteral("x"), fixed(a.xy.x, 4)},
        {QStringLiteral("y"), fixed(a.xy.y, 4)},
        {QStringLiteral("u′"), fixed(a.uv1976.x, 4)},
        {QStringLiteral("v′"), fixed(a.uv1976.y, 4)},
        {QStringLiteral("Ra"), fixed(a.ra, 1)},
        {QStringLiteral("R9"), fixed(a.r9, 1)},
        {QStringLiteral("Rf"), fixed(a.rf, 1)},
        {QStringLiteral("Rg"), fixed(a.rg, 1)},
        {QStringLiteral("Qa"), fixed(a.qa, 1)},
        {QStringLiteral("SSI"), fixed(a.ssi, 0)},
        {QStringLiteral("мел. EDI / E"), fixed(a.melanopic_ratio, 3)},
    };
}

}  // namespace

// What the background job hands to _show in one piece, so that the job itself writes to no member
// of the window.
struct AnalysisWindow::Computed {
    StoredMeasurement measurement;
    Analysis analysis;
    // One entry for each overlay, in the order of overlays_. An overlay that couldn't be read
    // holds nullopt instead of being left out, since _show pairs points with colours and labels by
    // index.
    std::vector<std::optional<colour_views::Point>> overlay_points;
};

AnalysisWindow::AnalysisWindow(AppState* hub, HistoryEntry entry, std::vector<Overlay> overlays,
                               Site site, QWidget* parent)
    : QWidget(parent, Qt::Window),
      hub_(hub),
      entry_(std::move(entry)),
      overlays_(std::move(overlays)),
      site_(std::move(site)) {
    setObjectName(QStringLiteral("analysis_window"));
    give_window_role(this);
    // Closing the window deletes it, so a pointer to it must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Анализ замера — ") + qs(entry_.measured_at));
    resize(kWindowWidth, kWindowHeight);

    auto* layout = new QVBoxLayout(this);
    stack_ = new QStackedWidget(this);
    state_ = plain_label(QStringLiteral("расчёт…"), this);
    state_->setObjectName(QStringLiteral("analysis_state"));
    state_->setAlignment(Qt::AlignCenter);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("analysis_tabs"));
    tabs_->addTab(_build_colour_tab(), QStringLiteral("Цветность"));
    tabs_->addTab(_build_tm30_tab(), QStringLiteral("TM-30"));
    tabs_->addTab(_build_report_tab(), QStringLiteral("Отчёт"));
    // The first page added to a stacked widget is the current one, so the "расчёт…" label is what
    // shows until _show switches to the tabs.
    stack_->addWidget(state_);
    stack_->addWidget(tabs_);
    layout->addWidget(stack_, 1);

    export_pdf_ = new QPushButton(QStringLiteral("Экспорт PDF"), this);
    export_pdf_->setObjectName(QStringLiteral("export_pdf"));
    export_pdf_->setEnabled(false);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    actions->addWidget(export_pdf_);
    layout->addLayout(actions);
    // The three tab builders must have run by now, as the connections use the widgets they create.
    // The job starts last, when everything that _show and _show_failure touch exists.
    _connect_signals();
    _start();
}

AnalysisWindow::~AnalysisWindow() = default;

QWidget* AnalysisWindow::_build_colour_tab() {
    auto* tab = new QWidget(this);
    auto* row = new QHBoxLayout(tab);
    diagram_ = new CieDiagram(tab);
    row->addWidget(diagram_, 1);
    auto* side = new QVBoxLayout;
    xy_choice_ = new QRadioButton(QStringLiteral("CIE 1931 x, y"), tab);
    xy_choice_->setObjectName(QStringLiteral("diagram_xy"));
    // Checked before _connect_signals runs, so this first choice doesn't call set_diagram.
    xy_choice_->setChecked(true);
    uv_choice_ = new QRadioButton(QStringLiteral("CIE 1976 u′, v′"), tab);
    uv_choice_->setObjectName(QStringLiteral("diagram_uv"));
    figures_ = plain_label(tab);
    figures_->setObjectName(QStringLiteral("colour_figures"));
    figures_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont font = figures_->font();
    font.setPointSize(kFiguresPoints);
    figures_->setFont(font);
    side->addWidget(xy_choice_);
    side->addWidget(uv_choice_);
    side->addSpacing(12);
    side->addWidget(figures_);
    side->addStretch(1);
    row->addLayout(side);
    return tab;
}

QWidget* AnalysisWindow::_build_tm30_tab() {
    auto* tab = new QWidget(this);
    auto* row = new QHBoxLayout(tab);
    graphic_ = new Tm30Graphic(tab);
    row->addWidget(graphic_, 1);
    auto* side = new QVBoxLayout;
    tm30_figures_ = plain_label(tab);
    tm30_figures_->setObjectName(QStringLiteral("tm30_figures"));
    QFont font = tm30_figures_->font();
    font.setPointSize(kFiguresPoints + 5);
    font.setBold(true);
    tm30_figures_->setFont(font);
    // One row for each hue bin and three columns; _show puts an item in every cell.
    bins_ = new QTableWidget(static_cast<int>(colour_views::kHueBins), 3, tab);
    bins_->setObjectName(QStringLiteral("tm30_bins"));
    bins_->setHorizontalHeaderLabels(
        {QStringLiteral("Rf,hj"), QStringLiteral("Rcs,hj, %"), QStringLiteral("Rhs,hj")});
    bins_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    bins_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    bins_->verticalHeader()->setDefaultSectionSize(bins_->fontMetrics().height() + 4);
    side->addWidget(tm30_figures_);
    side->addWidget(bins_, 1);
    row->addLayout(side);
    return tab;
}

QWidget* AnalysisWindow::_build_report_tab() {
    auto* tab = new QWidget(this);
    auto* column = new QVBoxLayout(tab);
    report_ = new QPlainTextEdit(tab);
    report_->setObjectName(QStringLiteral("report_text"));
    report_->setReadOnly(true);
    report_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    copy_ = new QPushButton(QStringLiteral("Копировать"), tab);
    copy_->setObjectName(QStringLiteral("copy_report"));
    column->addWidget(report_, 1);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    actions->addWidget(copy_);
    column->addLayout(actions);
    return tab;
}

void AnalysisWindow::_connect_signals() {
    // One connection serves both buttons. Radio buttons with the same parent exclude each other,
    // so choosing u′, v′ unchecks this one and its toggled(false) selects the 1976 diagram.
    connect(xy_choice_, &QRadioButton::toggled, this, [this](bool on) {
        diagram_->set_diagram(on ? colour_views::Diagram::Xy1931 : colour_views::Diagram::Uv1976);
    });
    connect(copy_, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(report_->toPlainText()); });
    connect(export_pdf_, &QPushButton::clicked, this, &AnalysisWindow::_export_pdf);
}

void AnalysisWindow::_start() {
    // The paths are copied out here and the job captures only copies, so it reads nothing of the
    // window while it runs.
    std::vector<std::filesystem::path> others;
    for (const Overlay& o : overlays_)
        others.push_back(o.path);
    run_in_background(
        this,
        [path = entry_.path, others] {
            Computed c;
            // Neither this read nor the analysis is inside a try: without the main measurement
            // there is nothing to show, and the whole job counts as failed. A bad overlay, in
            // contrast, costs just its own point.
            c.measurement = read_stored_measurement(path);
            c.analysis = analyse(c.measurement.nm, c.measurement.values);
            for (const auto& other : others) {
                try {
                    const StoredMeasurement m = read_stored_measurement(other);
                    c.overlay_points.push_back(chromaticity_of(m.nm, m.values));
                } catch (const std::exception&) {
                    c.overlay_points.push_back(std::nullopt);  // not drawn; its own row says why
                }
            }
            return c;
        },
        [this](Outcome<Computed> outcome) {
            // Exactly one of the two is called, and the window's members and widgets are changed
            // there, not in the job.
            if (outcome.ok())
                _show(*outcome.value);
            else
                _show_failure(qs(outcome.error));
        });
}

void AnalysisWindow::_show_failure(const QString& error) {
    // The stack stays on this label and the export button stays disabled, since analysis_ and
    // measurement_ are still unset.
    state_->setText(QStringLiteral("расчёт не удался: ") + error);
    hub_->log(QStringLiteral("анализ замера не удался: ") + error, QStringLiteral("bad"));
}

void AnalysisWindow::_show(const Computed& c) {
    // Both members are set before the export button is enabled; pdf_bytes returns nothing while
    // either is missing.
    analysis_ = c.analysis;
    measurement_ = std::make_shared<const StoredMeasurement>(c.measurement);
    const Analysis& a = *analysis_;

    // The window's own measurement comes first, in white; the overlays follow in their own
    // colours.
    std::vector<CieDiagram::Mark> marks{{a.xy, Qt::white, qs(entry_.measured_at)}};
    // The index pairs each point with its overlay, and the second bound keeps the loop inside the
    // shorter list. With three overlays of which the second was unreadable, marks gets overlays 0
    // and 2, each with its own colour and label.
    for (std::size_t i = 0; i < overlays_.size() && i < c.overlay_points.size(); ++i)
        if (c.overlay_points[i])
            marks.push_back({*c.overlay_points[i], overlays_[i].colour, overlays_[i].label});
    diagram_->set_marks(std::move(marks));
    QStringList lines;
    // Takes CCT, Duv, x, y, u′ and v′, the six entries before "Ra".
    for (const auto& [name, value] : main_figures(a)) {
        if (name == QStringLiteral("Ra"))
            break;  // the rest is the TM-30 tab's and the report's
        lines << name + QStringLiteral("  ") + value;
    }
    figures_->setText(lines.join(QLatin1Char('\n')));

    // Without TM-30 results the graphic is left as it was built, and the cells below show dashes
    // whatever the arrays hold.
    if (a.has_tm30)
        graphic_->set_graphic(colour_views::vector_graphic(a.rcs_hj, a.rhs_hj), a.rf, a.rg);
    tm30_figures_->setText(QStringLiteral("Rf ") + fixed(a.rf, 0) + QStringLiteral("   Rg ") +
                           fixed(a.rg, 0));
    for (std::size_t j = 0; j < colour_views::kHueBins; ++j) {
        const int row = static_cast<int>(j);
        const auto cell = [&](int column, std::optional<double> v, int decimals) {
            auto* item =
                new QTableWidgetItem(a.has_tm30 ? fixed(v, decimals) : QString::fromUtf8(kNoValue));
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The table takes ownership of the item and deletes the one that was in the cell.
            bins_->setItem(row, column, item);
        };
        cell(0, a.rf_hj[j], 0);
        cell(1, a.rcs_hj[j], 0);
        cell(2, a.rhs_hj[j], 2);
    }
    report_->setPlainText(qs(a.record_text));
    stack_->setCurrentWidget(tabs_);
    export_pdf_->setEnabled(true);
}

// Draws the page from top to bottom with y as the running position: heading, spectrum, the two
// diagrams side by side, the table of figures and a footer. An empty array means there is no
// analysis yet.
QByteArray AnalysisWindow::pdf_bytes() {
    QByteArray bytes;
    if (!analysis_ || !measurement_)
        return bytes;
    const Analysis& a = *analysis_;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter pdf(&buffer);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setResolution(kPdfDpi);
    // With the page's own margins at zero, the painter's origin is the corner of the sheet, and
    // kPdfMargin is the one margin in force.
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    pdf.setCreator(qs(spectrum_export::creator_text("tavrelo-agent")));
    pdf.setTitle(QStringLiteral("Анализ замера ") + qs(entry_.measured_at));
    QPainter p(&pdf);
    QFont font = p.font();
    double y = kPdfMargin;
    // Writes one line at y and moves y down by 1.3 line heights. It captures y and font by
    // reference, so each call changes where and how the next thing is drawn.
    const auto text_line = [&](const QString& text, int points, bool bold) {
        font.setPointSize(points);
        font.setBold(bold);
        p.setFont(font);
        // Measured for the PDF device, not the screen: at 150 dots per inch a 10 point font is
        // about 21 dots high, and screen metrics would space the lines wrongly.
        const double height = QFontMetricsF(font, &pdf).height();
        p.setPen(Qt::black);
        p.drawText(QRectF(kPdfMargin, y, kPdfWidth, height), Qt::AlignLeft | Qt::AlignVCenter,
                   text);
        y += height * 1.3;
    };
    text_line(QStringLiteral("Анализ замера ") + qs(entry_.measured_at), 16, true);
    text_line(
        QStringLiteral("Площадка: ") +
            (site_.pairing_code.empty() ? QString::fromUtf8(kNoValue) : qs(site_.pairing_code)) +
            QStringLiteral(" · спектрометр: ") +
            (site_.spectrometer.empty() ? QString::fromUtf8(kNoValue) : qs(site_.spectrometer)),
        10, false);
    text_line(QStringLiteral("Файл: ") + qs(entry_.file_name()), 10, false);
    y += 10;

    SpectrumView chart;
    chart.set_spectrum(measurement_->nm, measurement_->values);
    // The chart is given a size but no position, so the origin is moved to its corner, and
    // restored before the diagrams, which take page coordinates.
    p.save();
    p.translate(kPdfMargin, y);
    chart.paint(p, QSizeF(kPdfWidth, 380));
    p.restore();
    y += 400;

    // Two squares with a gap of 30: (1100 - 30) / 2 = 535 dots each. The second starts at 70 + 535
    // + 30 = 635 and ends at 1170, the right margin.
    const double half = (kPdfWidth - 30) / 2;
    // These are the widgets of the tabs, not copies, so the page relies on what _show has set on
    // them.
    diagram_->paint(p, QRectF(kPdfMargin, y, half, half));
    graphic_->paint(p, QRectF(kPdfMargin + half + 30, y, half, half));
    y += half + 30;

    // The figures in two columns of name and value.
    font.setPointSize(10);
    font.setBold(false);
    p.setFont(font);
    const auto figures = main_figures(a);
    const double row_height = QFontMetricsF(font, &pdf).height() * 1.4;
    // Rounded up, so that an odd count puts the extra figure on the left: 13 figures give 7 and 6.
    const std::size_t per_column = (figures.size() + 1) / 2;
    for (std::size_t i = 0; i < figures.size(); ++i) {
        const double x = kPdfMargin + (i < per_column ? 0.0 : kPdfWidth / 2);
        // i % per_column starts the second column again at the top: with 7 to a column, figure 7
        // gets row 0 and figure 12 row 5.
        const double top = y + row_height * static_cast<double>(i % per_column);
        p.drawText(QRectF(x, top, 200, row_height), Qt::AlignLeft | Qt::AlignVCenter,
                   figures[i].first);
        p.drawText(QRectF(x + 200, top, 250, row_height), Qt::AlignLeft | Qt::AlignVCenter,
                   figures[i].second);
    }
    y += row_height * static_cast<double>(per_column) + 20;
    font.setPointSize(7);
    p.setFont(font);
    p.setPen(Qt::darkGray);
    p.drawText(QRectF(kPdfMargin, y, kPdfWidth, 20), Qt::AlignLeft,
               qs(spectrum_export::creator_text("tavrelo-agent")) + QStringLiteral(" · ") +
                   qs(format_local_time(std::chrono::system_clock::now(), "%Y-%m-%d %H:%M:%S")));
    // Ending the painter completes the document in the buffer. It has to happen before the return,
    // or the bytes would lack the end of the PDF.
    p.end();
    return bytes;
}

void AnalysisWindow::_export_pdf() {
    // The page is drawn here, before the write is handed over, because drawing uses the window's
    // widgets; the writing job gets just the finished bytes.
    const QByteArray bytes = pdf_bytes();
    if (bytes.isEmpty())
        return;
    const std::string stem = spectrum_export::stem_of(entry_.path);
    // Shared by the two functions below: the first stores the path the file was saved under, the
    // second reads it for the log.
    auto written = std::make_shared<std::filesystem::path>();
    write_on_disk(
        "export " + stem + ".pdf",
        [bytes = bytes.toStdString(), stem, written] {
            *written = spectrum_export::save_export(config::HOME() / "exports", stem, "pdf", bytes);
            // An empty string stands for success; the callback below tests for it.
            return std::string();
        },
        this,
        [hub = hub_, written](const std::string& error) {
            // Works from a copied hub pointer and the shared path, so it uses no member of the
            // window.
            if (error.empty())
                hub->log(QStringLiteral("экспорт: ") + qs(written->string()), QStringLiteral("ok"));
            else
                hub->log(QStringLiteral("экспорт не удался: ") + qs(error), QStringLiteral("bad"));
        });
}

}  // namespace tavrelo
