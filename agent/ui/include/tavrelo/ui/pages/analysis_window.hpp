#pragma once
// "Анализ замера": one measurement's colour views in a window of their own,
// opened from the Spectrometer screen's history. Three tabs: the
// chromaticity diagram with its figures, the TM-30 colour vector graphic
// with its 16 bins, and the full light-calculation record. "Экспорт PDF"
// puts them on one A4 page in `exports/`.
//
// The computation runs on a worker; until it is back the window says
// "расчёт…" and the main window goes on.
#include <QColor>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavrelo/config/config.hpp"
#include "tavrelo/ui/app_state.hpp"
#include "tavrelo/ui/pages/measurement_analysis.hpp"
#include "tavrelo/ui/pages/measurement_history.hpp"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTableWidget;
class QTabWidget;

namespace tavrelo {

class CieDiagram;
class Tm30Graphic;

class AnalysisWindow : public QWidget {
    Q_OBJECT
  public:
    // A measurement drawn beside it (checked in the history).
    struct Overlay {
        std::filesystem::path path;
        QColor colour;
        QString label;
    };
    // What the PDF's header says of the site.
    struct Site {
        std::string pairing_code;
        std::string spectrometer;
    };

    AnalysisWindow(AppState* hub, HistoryEntry entry, std::vector<Overlay> overlays, Site site,
                   QWidget* parent = nullptr);
    ~AnalysisWindow() override;

    const std::filesystem::path& path() const { return entry_.path; }
    bool ready() const { return analysis_.has_value(); }
    const Analysis* analysis() const { return analysis_ ? &*analysis_ : nullptr; }

    void _export_pdf();
    // The one-page report, as bytes of a PDF document.
    QByteArray pdf_bytes();

  private:
    struct Computed;

    QWidget* _build_colour_tab();
    QWidget* _build_tm30_tab();
    QWidget* _build_report_tab();
    void _connect_signals();
    void _start();
    void _show(const Computed& computed);
    void _show_failure(const QString& error);

    AppState* hub_;
    HistoryEntry entry_;
    std::vector<Overlay> overlays_;
    Site site_;
    std::optional<Analysis> analysis_;
    std::shared_ptr<const StoredMeasurement> measurement_;

    QStackedWidget* stack_ = nullptr;
    QLabel* state_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    CieDiagram* diagram_ = nullptr;
    QRadioButton* xy_choice_ = nullptr;
    QRadioButton* uv_choice_ = nullptr;
    QLabel* figures_ = nullptr;
    Tm30Graphic* graphic_ = nullptr;
    QLabel* tm30_figures_ = nullptr;
    QTableWidget* bins_ = nullptr;
    QPlainTextEdit* report_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* export_pdf_ = nullptr;
};

}  // namespace tavrelo
