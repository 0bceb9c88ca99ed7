// The Spectrometer screen's history: the listing of a folder with good,
// damaged and foreign files, and the screen offscreen (select, overlay,
// the refused ninth, each export, an unwritable exports folder).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tavrelo/json_read.hpp"
#include "tavrelo/rounding.hpp"
#include "tavrelo/spectrum_export/spectrum_export.hpp"
#include "tavrelo/testing/scratch_dir.hpp"
#include "tavrelo/ui/pages/analysis_window.hpp"
#include "spectrum_io/measurement_file.hpp"
#include "tavrelo/ui/pages/measurement_history.hpp"
#include "tavrelo/ui/pages/page_spectrometer.hpp"
#include "tavrelo/ui/widgets/cie_diagram.hpp"
#include "tavrelo/ui/widgets/history_list.hpp"
#include "tavrelo/ui/widgets/spectrum_view.hpp"
#include "ui_test_support.hpp"

namespace tavrelo {
namespace {

using testing::slurp;
using testing::spin_until;
using testing::spit;

// A measurement file as the screen writes it: a bump at `peak_nm` over
// 380..780 nm in 0.5 nm steps.
std::string measurement(const char* measured_at, double peak_nm, double scale = 1.0) {
    // 801 points, since 400 nm at 0.5 nm is 800 steps plus the first: i = 160 gives 460.0 nm. The
    // bump reaches scale / 3 at its peak, so files written with different scales differ in height
    // as well as in place.
    std::vector<double> nm;
    std::vector<double> vals;
    for (int i = 0; i <= 800; ++i) {
        nm.push_back(380.0 + i * 0.5);
        vals.push_back(scale * std::exp(-std::pow((nm.back() - peak_nm) / 20.0, 2)) / 3.0);
    }
    // CCT and Ra are fixed figures, not worked out from the curve. A test that finds 5023 or 81.2
    // on the screen therefore knows they were taken from the file's metrics.
    json::Json summary = {{"peak_nm", peak_nm}, {"cct", 5023}, {"ra", 81.2}};
    json::Json record = json::Json::object();
    // The time and the figures are set before the two long arrays, which make up nearly all of the
    // text. The middle character of the file is thus inside a run of numbers, and the tests that
    // cut or spoil a file at size() / 2 depend on that.
    record["measured_at"] = measured_at;
    record["metrics"] = summary;
    record["wavelength_nm"] = nm;
    record["values"] = vals;
    return json::dump_one_line(record);
}

// A white LED: a blue peak and a broad phosphor hump, 380..780 nm at 1 nm.
std::string white_led(const char* measured_at) {
    // 401 points, against the 801 of measurement(). The analysis test puts this in place of one
    // bump because it needs a spectrum for which CCT, Ra, Rf and Rg all come out.
    std::vector<double> nm;
    std::vector<double> vals;
    for (int w = 380; w <= 780; ++w) {
        nm.push_back(w);
        vals.push_back(0.6 * std::exp(-std::pow((w - 450.0) / 11.0, 2)) +
                       0.7 * std::exp(-std::pow((w - 580.0) / 60.0, 2)));
    }
    json::Json record = json::Json::object();
    record["measured_at"] = measured_at;
    // Written as they stand, not derived from the two humps. The analysis test takes its expected
    // figures from the lightcalc output and the window's own analysis, not from here.
    record["metrics"] = {{"peak_nm", 450.0}, {"cct", 4000}, {"ra", 80.0}};
    record["wavelength_nm"] = nm;
    record["values"] = vals;
    return json::dump_one_line(record);
}

// One folder holds every case at once, so the test checks the order, the damage marks and what is
// left out against a single expected list. Eight of the files written below belong in it.
TEST(MeasurementHistory, ListsOurFilesNewestFirstAndMarksTheDamagedOnes) {
    const testing::ScratchDir dir("tavrelo-history");
    const std::string good = measurement("2026-12-16T10:00:00", 450.0);
    dir.write("spec-20261216-100000.json", good);
    // The same second as the file before it, told apart by the -2 in the name. The later of the
    // two has to come first, and a plain reversed comparison of names would not do that, because
    // '-' sorts before '.'.
    dir.write("spec-20261216-100000-2.json", measurement("2026-12-16T10:00:00", 460.0));
    dir.write("spec-20261215-235959.json", measurement("2026-12-15T23:59:59", 470.0));
    // Damaged: cut short, empty, not JSON, a head with no spectrum after it.
    dir.write("spec-20261216-090000.json", good.substr(0, good.size() / 2));
    dir.write("spec-20261216-080000.json", "");
    dir.write("spec-20261216-070000.json", "\x01\x02 not json");
    dir.write("spec-20261216-060000.json", R"({"measured_at": "2026-12-16T06:00:00"})");
    // Another tool's layout of a good file: read whole, listed as good.
    dir.write("spec-20261216-050000.json",
              "{\n  \"values\": [1.0, 2.0],\n  \"wavelength_nm\": [500.0, 501.0],\n"
              "  \"measured_at\": \"2026-12-16T05:00:00\"\n}\n");
    // Not ours: other names, and a folder with a measurement's name.
    dir.write("notes.txt", "x");
    // These three hold a whole, readable measurement, so nothing but the name can keep them out of
    // the list.
    dir.write("spec-today.json", good);
    // A second file of the same second is numbered from 2, as above, so a -1 is not a name the
    // listing accepts.
    dir.write("spec-20261216-100000-1.json", good);
    dir.write("measurement.json", good);
    std::filesystem::create_directory(dir.path() / "spec-20261216-110000.json");
    // Taken before the scan, so that the comparison further down shows a rewrite even if it had
    // put back the same bytes.
    const auto before = std::filesystem::last_write_time(dir.path() / "spec-20261216-090000.json");

    // The scan must get through the bad files without throwing. It reports them as entries with
    // the damaged flag set.
    const std::vector<HistoryEntry> entries = scan_history(dir.path());
    // The times of the damaged files can come from nowhere but their names: the empty file has no
    // text at all and is still expected at 08:00:00, which is the 080000 of its name.
    const struct {
        const char* name;
        const char* time;
        bool damaged;
    } expected[] = {
        {"spec-20261216-100000-2.json", "2026-12-16 10:00:00", false},
        {"spec-20261216-100000.json", "2026-12-16 10:00:00", false},
        {"spec-20261216-090000.json", "2026-12-16 09:00:00", true},
        {"spec-20261216-080000.json", "2026-12-16 08:00:00", true},
        {"spec-20261216-070000.json", "2026-12-16 07:00:00", true},
        {"spec-20261216-060000.json", "2026-12-16 06:00:00", true},
        {"spec-20261216-050000.json", "2026-12-16 05:00:00", false},
        {"spec-20261215-235959.json", "2026-12-15 23:59:59", false},
    };
    // Must stop the test on a mismatch, because the loop below runs over entries and indexes
    // expected with the same i.
    ASSERT_EQ(entries.size(), std::size(expected));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(entries[i].file_name(), expected[i].name);
        EXPECT_EQ(entries[i].measured_at, expected[i].time);
        EXPECT_EQ(entries[i].damaged, expected[i].damaged);
    }
    // 460 and not 450: the first row is the -2 file, which confirms the order within one second by
    // content as well as by name.
    EXPECT_EQ(entries[0].peak_nm, 460.0);
    EXPECT_EQ(entries[0].cct, 5023);
    EXPECT_EQ(entries[0].ra, 81.2);
    // Entry 2 is the file cut in half. Its head, with the CCT in it, is still there to read, yet
    // no figure may be shown from a file marked as damaged.
    EXPECT_FALSE(entries[2].cct) << "a damaged file shows no figures";
    // Never changed: the cut file is as it was left.
    EXPECT_EQ(dir.read("spec-20261216-090000.json"), good.substr(0, good.size() / 2));
    EXPECT_EQ(std::filesystem::last_write_time(dir.path() / "spec-20261216-090000.json"), before);

    // A folder that does not exist yet is an empty history, not an error.
    EXPECT_TRUE(scan_history(dir.path() / "missing").empty());
    // Opening a file is stricter than listing it: the whole spectrum is read, (780 - 380) / 0.5 +
    // 1 = 801 points, and a damaged file throws where the scan merely marks it.
    EXPECT_EQ(read_stored_measurement(dir.path() / "spec-20261216-100000.json").nm.size(), 801u);
    EXPECT_THROW(read_stored_measurement(dir.path() / "spec-20261216-090000.json"),
                 std::runtime_error);
}

// What a shell command prints; "" when it cannot be run.
std::string output_of(const std::string& command) {
    std::string out;
    // Reads standard output until fread returns 0, adding exactly the n bytes it got, since the
    // buffer has no terminator. The exit status from pclose is dropped, so a caller that needs it
    // has to have the command print it.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// What the `lightcalc` command, run as a lab runs it, prints for `file`;
// false, with its error output in `out`, when it failed.
bool lightcalc_prints(const std::filesystem::path& file, std::string& out) {
    // The shell appends the exit status as a last line, because output_of does not hand it back.
    // With 2>&1 the error output lands in the same text, so a failed run explains itself in the
    // test's message. The quotes keep a path with spaces in one piece.
    const std::string command = std::string("'") + TAVRELO_LIGHTCALC_COMMAND + "' '" +
                                file.string() + "' 2>&1; echo \"exit $?\"";
    out = output_of(command);
    const std::string ok = "exit 0\n";
    // The length is checked first: with fewer than 7 characters the subtraction would wrap around.
    // On failure the text is left whole, status line included. On success "{...}\nexit 0\n" is cut
    // back to "{...}\n", which is what the command itself printed.
    if (out.size() < ok.size() || out.compare(out.size() - ok.size(), ok.size(), ok) != 0)
        return false;
    out.resize(out.size() - ok.size());
    return true;
}

// Runs of blanks and tabs as one space: a PDF's text comes out laid out.
std::string squeezed(const std::string& text) {
    std::string out;
    for (const char c : text) {
        // A tab is stored as a space, so looking at the last stored character is enough to drop
        // the rest of a run: "Rf \t 81.0" becomes "Rf 81.0". Line breaks are kept, so a searched
        // phrase has to be on one line of the PDF.
        const bool blank = c == ' ' || c == '\t';
        if (!(blank && !out.empty() && out.back() == ' '))
            out += blank ? ' ' : c;
    }
    return out;
}

// Gives each test empty measurements and exports folders and a hub whose journal lines are
// collected in order. Those lines serve twice: as results to check, and as the sign that an export
// started by a click has finished.
class SpectrometerHistoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::remove_all(measurements());
        std::filesystem::remove_all(exports());
        QObject::connect(&hub, &AppState::logLine, [this](const QString& text, const QString& tag) {
            lines.emplace_back(text, tag);
        });
    }
    // Pending writes are settled first, since one that finished later could put a folder back
    // after it was removed. The folder opener is static and outlives the test: the one set by the
    // export test refers to locals that are already gone here, so it must be cleared.
    void TearDown() override {
        testing::settle_writes();
        PageSpectrometer::set_folder_opener(nullptr);
        std::filesystem::remove_all(measurements());
        std::filesystem::remove_all(exports());
    }
    static std::filesystem::path measurements() { return config::HOME() / "measurements"; }
    static std::filesystem::path exports() { return config::HOME() / "exports"; }

    // Ten measurements, a minute apart, peaks 400, 410, ... 490 nm.
    static void write_ten() {
        // The list shows the newest first, so row r is minute 9 - r with its peak at 400 + 10 * (9
        // - r) nm: row 0 is 12:09 at 490 nm, row 3 is 12:06 at 460 nm. The scale runs from 1 to
        // 10, so the curves differ in height too.
        std::filesystem::create_directories(measurements());
        for (int i = 0; i < 10; ++i) {
            char name[64];
            char at[32];
            std::snprintf(name, sizeof name, "spec-20261216-12%02d00.json", i);
            std::snprintf(at, sizeof at, "2026-12-16T12:%02d:00", i);
            spit(measurements() / name, measurement(at, 400.0 + 10 * i, 1.0 + i));
        }
    }
    template <typename T>
    static T* child(QWidget& page, const char* name) {
        // Looks through all levels below the page by object name and type, and gives null when
        // there is no such widget.
        return page.findChild<T*>(QString::fromUtf8(name));
    }
    bool logged_starting(const QString& start, const QString& tag) const {
        return std::any_of(lines.begin(), lines.end(), [&](const auto& l) {
            return l.first.startsWith(start) && l.second == tag;
        });
    }
    // The last export's path from its hub line.
    std::filesystem::path last_export() const {
        // The colon right after the word matters: the failure line "экспорт не удался: " does not
        // start with this prefix, so a failed export is never taken for a path. The search goes
        // from the newest line back and gives an empty path when nothing was exported.
        const QString prefix = QStringLiteral("экспорт: ");
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            if (it->first.startsWith(prefix))
                return it->first.mid(prefix.size()).toStdString();
        return {};
    }
    void click_and_settle(QWidget& page, const char* button) {
        // Counted before the click, so a line logged during the click itself is not missed. Any
        // new line ends the wait, whether it tells of success or failure, so the caller checks
        // which it was. A timeout here ends this helper but not the test that called it.
        const std::size_t before = lines.size();
        child<QPushButton>(page, button)->click();
        ASSERT_TRUE(spin_until([&] { return lines.size() > before; })) << button;
    }

    AppState hub;
    config::Json cfg = config::DEFAULTS();
    std::vector<std::pair<QString, QString>> lines;
};

// Follows one page through selection and checking. Two rules show in the curve counts: a row both
// selected and checked is drawn once, and the limit of eight applies to the checked rows, not to
// the selected one.
TEST_F(SpectrometerHistoryTest, SelectOverlayAndRefuseTheNinth) {
    write_ten();
    PageSpectrometer page(&hub, cfg);
    auto* history = child<HistoryList>(page, "history");
    auto* view = child<SpectrumView>(page, "spectrum_view");
    auto* normalise = child<QCheckBox>(page, "normalise");
    ASSERT_NE(history, nullptr);
    // The rows do not have to be there when the constructor returns, so the test waits for them
    // before it uses any row number.
    ASSERT_TRUE(spin_until([&] { return history->row_count() == 10; }));
    EXPECT_EQ(history->entry(0).file_name(), "spec-20261216-120900.json");
    EXPECT_FALSE(child<QPushButton>(page, "export_csv")->isEnabled()) << "nothing selected yet";

    history->select_row(3);  // 12:06, peak 460 nm
    ASSERT_TRUE(spin_until([&] { return view->curve_count() == 1; }));
    EXPECT_EQ(view->peak(), 460.0);
    EXPECT_EQ(child<QLabel>(page, "summary")->text(), "CCT 5023 K · Ra 81.2 · пик 460 нм");
    EXPECT_FALSE(normalise->isEnabled());
    EXPECT_TRUE(child<QPushButton>(page, "export_csv")->isEnabled());

    // Eight checked, the selected one among them: eight curves.
    for (int row = 0; row < 8; ++row)
        ASSERT_TRUE(history->set_checked(row, true));
    // Eight and not nine: the selected row 3 is among the checked rows 0 to 7. With no separate
    // curve for the selection, the first curve is checked row 0, which is the 12:09 file in the
    // first overlay colour.
    ASSERT_TRUE(spin_until([&] { return view->curve_count() == 8; }));
    EXPECT_TRUE(normalise->isEnabled());
    EXPECT_TRUE(view->normalised()) << "on by default with several curves";
    EXPECT_EQ(view->curves()[0].label, "16.12 12:09:00");
    EXPECT_EQ(view->curves()[0].colour, HistoryList::overlay_colour(0));
    // The ninth is refused and said so; the chart keeps its eight.
    EXPECT_FALSE(history->set_checked(8, true));
    EXPECT_EQ(history->checked().size(), 8u);
    EXPECT_EQ(child<QLabel>(page, "history_hint")->text(), "на графике не больше 8 замеров");
    // The selected one outside the checked ones is drawn too, first.
    history->select_row(9);
    // Eight checked rows and the selected row 9, which is not among them. It comes first and in
    // the accent colour, which moves the checked curves back by one.
    ASSERT_TRUE(spin_until([&] { return view->curve_count() == 9; }));
    EXPECT_EQ(view->curves()[0].colour, ACCENT);
    normalise->setChecked(false);
    EXPECT_FALSE(view->normalised());
    // A freed place is taken by the next check, in its own colour.
    ASSERT_TRUE(history->set_checked(2, false));
    ASSERT_TRUE(history->set_checked(9, true));
    EXPECT_EQ(history->checked().back().colour, HistoryList::overlay_colour(2));
    ASSERT_TRUE(spin_until([&] { return view->curve_count() == 8; }));
}

TEST_F(SpectrometerHistoryTest, ExportsEachFormNeverOverwritingAndSaysWhy) {
    write_ten();
    int opened = 0;
    QString opened_folder;
    // Replaces the opening of a folder on the desktop with a counter. Returning true means it
    // opened, and the page then has nothing to log.
    PageSpectrometer::set_folder_opener([&](const QString& folder) {
        ++opened;
        opened_folder = folder;
        return true;
    });
    PageSpectrometer page(&hub, cfg);
    auto* history = child<HistoryList>(page, "history");
    ASSERT_TRUE(spin_until([&] { return history->row_count() == 10; }));
    history->select_row(0);
    const std::filesystem::path source = history->entry(0).path;
    // The expected CSV is made from the stored file with the same export function, so what is
    // tested is that the page passes on the full data of the selected row.
    const StoredMeasurement stored = read_stored_measurement(source);

    click_and_settle(page, "export_csv");
    EXPECT_EQ(last_export(), exports() / "spec-20261216-120900.csv");
    EXPECT_EQ(slurp(last_export()), spectrum_export::csv_text(stored.nm, stored.values));
    click_and_settle(page, "export_csv");
    EXPECT_EQ(last_export(), exports() / "spec-20261216-120900-2.csv") << "never overwritten";

    click_and_settle(page, "export_tm27");
    // No -2 here, although two CSV files with this stem exist: a name counts as taken together
    // with its extension.
    EXPECT_EQ(last_export(), exports() / "spec-20261216-120900.spdx");
    const std::string tm27 = slurp(last_export());
    EXPECT_NE(tm27.find("<DocumentCreator>tavrelo-agent (TAVRELO Vadozu) "), std::string::npos);
    EXPECT_NE(tm27.find("<Description>Spectrum measured 2026-12-16T12:09:00</Description>"),
              std::string::npos);
    // 801 points and 13 lines of XML around them (no device known here).
    EXPECT_EQ(std::count(tm27.begin(), tm27.end(), '\n'), 801 + 13);

    // The chart as drawn, with its overlays, wide enough to print.
    history->set_checked(1, true);
    // The chart now has two curves, but the file is still named after the selected measurement,
    // not after the overlay.
    click_and_settle(page, "export_png");
    EXPECT_EQ(last_export(), exports() / "spec-20261216-120900.png");
    QImage png;
    ASSERT_TRUE(png.load(QString::fromStdString(last_export().string())));
    EXPECT_GE(png.width(), 1200);
    EXPECT_TRUE(
        std::all_of(lines.begin(), lines.end(), [](const auto& l) { return l.second == "ok"; }));

    // Made when first needed, then shown; nothing to say when it opens.
    const std::size_t said = lines.size();
    // click_and_settle would wait in vain here, because opening the folder logs nothing. The
    // opener's counter tells when it is done.
    child<QPushButton>(page, "open_exports")->click();
    ASSERT_TRUE(spin_until([&] { return opened == 1; }));
    EXPECT_EQ(lines.size(), said);
    EXPECT_EQ(opened_folder.toStdString(), exports().string());

    // A file where the folder should be: the failure is said, nothing lost.
    std::filesystem::remove_all(exports());
    // With a plain file at this path the folder cannot be made, which forces the export to fail.
    // The file must still have its text afterwards: the page may not clear the way by deleting it.
    spit(exports(), "in the way");
    click_and_settle(page, "export_csv");
    EXPECT_TRUE(logged_starting(QStringLiteral("экспорт не удался: "), QStringLiteral("bad")));
    EXPECT_EQ(slurp(exports()), "in the way");
    std::filesystem::remove(exports());
}

TEST_F(SpectrometerHistoryTest, ADamagedFileIsListedShownAsSuchAndLeftAlone) {
    std::filesystem::create_directories(measurements());
    const std::string good = measurement("2026-12-16T12:00:00", 450.0);
    // Whole head and tail, broken inside: found out when it is opened.
    std::string broken = good;
    // Whatever stands in the middle of the numbers, a digit, a point or a comma, an x there makes
    // the JSON invalid while both ends of the text stay as they were.
    broken[broken.size() / 2] = 'x';
    spit(measurements() / "spec-20261216-120000.json", broken);
    spit(measurements() / "spec-20261216-110000.json", "{");
    PageSpectrometer page(&hub, cfg);
    auto* history = child<HistoryList>(page, "history");
    ASSERT_TRUE(spin_until([&] { return history->row_count() == 2; }));
    // The listing does not notice damage in the middle, so this row starts out as good. The other
    // file, a lone brace, is marked at once.
    EXPECT_FALSE(history->entry(0).damaged);
    EXPECT_TRUE(history->entry(1).damaged);
    EXPECT_FALSE(history->set_checked(1, true)) << "nothing to draw";

    history->select_row(0);
    // The full read that follows the selection finds the damage, and the row's mark is corrected
    // then, without a new scan of the folder.
    ASSERT_TRUE(spin_until([&] { return history->entry(0).damaged; }));
    EXPECT_TRUE(logged_starting(QStringLiteral("замер не прочитан: spec-20261216-120000.json"),
                                QStringLiteral("bad")));
    EXPECT_EQ(child<QLabel>(page, "summary")->text(), "файл повреждён");
    EXPECT_FALSE(child<QPushButton>(page, "export_csv")->isEnabled());
    EXPECT_EQ(slurp(measurements() / "spec-20261216-120000.json"), broken);
}

TEST_F(SpectrometerHistoryTest, ANewMeasurementJoinsTheHistoryOnTopAndSelectsItself) {
    write_ten();
    PageSpectrometer page(&hub, cfg);
    auto* history = child<HistoryList>(page, "history");
    ASSERT_TRUE(spin_until([&] { return history->row_count() == 10; }));
    // This row is selected and checked so that the two states can be told apart later: the new
    // measurement takes over the selection, while the check stays with its file even though its
    // row moves down by one.
    history->select_row(5);
    history->set_checked(5, true);
    child<QPushButton>(page, "connect")->click();
    ASSERT_TRUE(spin_until([&] { return !page.connecting(); }));
    page._measure();
    ASSERT_TRUE(spin_until([&] { return history->row_count() == 11; }));
    ASSERT_NE(history->selected(), nullptr);
    EXPECT_EQ(history->selected()->path, history->entry(0).path);
    EXPECT_EQ(history->entry(0).peak_nm, 453.0);
    auto* view = child<SpectrumView>(page, "spectrum_view");
    // Must hold before curves()[0] is used. The new measurement is selected but not checked, so it
    // is drawn first in the accent colour. Its 621 points are the simulated device's own, not the
    // 801 of the files written here.
    ASSERT_EQ(view->curve_count(), 2) << "the new one and the checked one";
    EXPECT_EQ(view->curves()[0].colour, ACCENT);
    EXPECT_EQ(view->curves()[0].nm.size(), 621u);
    // Listed once more at the next start, from its file.
    PageSpectrometer again(&hub, cfg);
    auto* relisted = child<HistoryList>(again, "history");
    ASSERT_TRUE(spin_until([&] { return relisted->row_count() == 11; }));
    EXPECT_EQ(relisted->entry(0).path, history->entry(0).path);
}

TEST_F(SpectrometerHistoryTest, AnalysisWindowShowsTheColourViewsAndExportsAPdf) {
    write_ten();
    // Written over the 12:09 file before the page exists, so the page lists and analyses the white
    // light as row 0. The pairing code is also set before the page is built, and is looked for in
    // the PDF at the end.
    spit(measurements() / "spec-20261216-120900.json", white_led("2026-12-16T12:09:00"));
    cfg["service"]["pairing"] = "TAV-7K2M";
    PageSpectrometer page(&hub, cfg);
    auto* history = child<HistoryList>(page, "history");
    ASSERT_TRUE(spin_until([&] { return history->row_count() == 10; }));
    history->select_row(0);
    history->set_checked(1, true);
    history->set_checked(2, true);
    child<QPushButton>(page, "analyse")->click();
    auto* window = page.findChild<AnalysisWindow*>(QStringLiteral("analysis_window"));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isWindow());
    // Checked right after the click with no events run in between: the window opens at once in its
    // calculating state and the figures come later.
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("analysis_state"))->text(), "расчёт…");
    ASSERT_TRUE(spin_until([&] { return window->ready(); }, std::chrono::seconds(30)));

    auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("analysis_tabs"));
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), "Цветность");
    EXPECT_EQ(tabs->tabText(1), "TM-30");
    EXPECT_EQ(tabs->tabText(2), "Отчёт");
    // The report is what `lightcalc FILE` prints for the same file.
    std::string out;
    ASSERT_TRUE(lightcalc_prints(history->entry(0).path, out)) << out;
    // The command ends its output with a line break that the text field does not hold, so one is
    // added before comparing.
    EXPECT_EQ(
        window->findChild<QPlainTextEdit*>(QStringLiteral("report_text"))->toPlainText() + "\n",
        QString::fromStdString(out));
    // The measurement and the two checked ones on the diagram, in their colours.
    auto* diagram = window->findChild<CieDiagram*>(QStringLiteral("cie_diagram"));
    // The analysed measurement is mark 0. Row 1 was the first to be checked, so mark 1 has overlay
    // colour 0, the same as its curve on the chart.
    ASSERT_EQ(diagram->marks().size(), 3u);
    EXPECT_EQ(diagram->marks()[1].colour, HistoryList::overlay_colour(0));
    const json::Json record = json::parse_lenient(out);
    // The tolerance allows for the number having gone through JSON text. The label below is
    // compared as text with four decimals instead.
    EXPECT_NEAR(diagram->marks()[0].xy.x, record["x"].get<double>(), 1e-12);
    const QString figures = window->findChild<QLabel*>(QStringLiteral("colour_figures"))->text();
    EXPECT_TRUE(figures.contains(QStringLiteral("x  ") +
                                 QString::number(record["x"].get<double>(), 'f', 4)))
        << figures.toStdString();
    window->findChild<QRadioButton*>(QStringLiteral("diagram_uv"))->setChecked(true);
    EXPECT_EQ(diagram->diagram(), colour_views::Diagram::Uv1976);
    auto* bins = window->findChild<QTableWidget*>(QStringLiteral("tm30_bins"));
    ASSERT_EQ(bins->rowCount(), 16);
    EXPECT_FALSE(bins->item(15, 2)->text().isEmpty());

    // The same measurement again raises the same window.
    child<QPushButton>(page, "analyse")->click();
    EXPECT_EQ(page.findChildren<AnalysisWindow*>().size(), 1);

    const std::size_t said = lines.size();
    window->findChild<QPushButton*>(QStringLiteral("export_pdf"))->click();
    ASSERT_TRUE(spin_until([&] { return lines.size() > said; }));
    EXPECT_EQ(last_export(), exports() / "spec-20261216-120900.pdf");
    // Read by Ghostscript: one page, the figures on it as text.
    const std::string pdf = last_export().string();
    // In PostScript the parentheses make the path a string. Ghostscript restricts file access by
    // default, and NOSAFER lets this program open the PDF by name. It prints the page count alone,
    // so one page reads as "1\n".
    EXPECT_EQ(output_of("gs -q -dNODISPLAY -dNOSAFER -c \"(" + pdf +
                        ") (r) file runpdfbegin pdfpagecount = quit\""),
              "1\n");
    const std::string text =
        output_of("gs -q -dNOPAUSE -dBATCH -sDEVICE=txtwrite -sOutputFile=- '" + pdf + "'");
    const auto& a = *window->analysis();
    // Each of these values is dereferenced in the list below, so a missing one has to end the test
    // here. They belong to the window, which stays open until after the loop.
    ASSERT_TRUE(a.cct_k && a.rf && a.rg && a.ra && a.has_tm30) << "a white light has them all";
    for (const std::string& part :
         {std::string("TAV-7K2M"), std::string("spec-20261216-120900.json"),
          "CCT " + format_fixed(*a.cct_k, 0) + " K", "x " + format_fixed(a.xy.x, 4),
          "Rf " + format_fixed(*a.rf, 1), "Rg " + format_fixed(*a.rg, 1),
          "Ra " + format_fixed(*a.ra, 1)}) {
        // The values are formatted with the decimals the page should show, then searched for with
        // blanks squeezed, because the text extraction pads with spaces to keep the layout.
        EXPECT_NE(squeezed(text).find(part), std::string::npos) << part << " in\n" << text;
    }
    window->close();
}

TEST_F(SpectrometerHistoryTest, AnalysisOfAFileBrokenInsideSaysWhyAndExportsNothing) {
    std::filesystem::create_directories(measurements());
    std::string broken = measurement("2026-12-16T12:00:00", 450.0);
    broken[broken.size() / 2] = 'x';  // head and tail whole: listed as good
    spit(measurements() / "spec-20261216-120000.json", broken);
    PageSpectrometer page(&hub, cfg);
    auto* history = child<HistoryList>(page, "history");
    ASSERT_TRUE(spin_until([&] { return history->row_count() == 1; }));
    history->select_row(0);
    child<QPushButton>(page, "analyse")->click();
    auto* window = page.findChild<AnalysisWindow*>(QStringLiteral("analysis_window"));
    ASSERT_NE(window, nullptr);
    auto* state = window->findChild<QLabel*>(QStringLiteral("analysis_state"));
    // Waits for the text to change rather than for ready(), which stays false when the calculation
    // fails and would just run into the time limit.
    ASSERT_TRUE(spin_until([&] { return state->text() != "расчёт…"; }));
    EXPECT_TRUE(state->text().startsWith("расчёт не удался: файл повреждён"))
        << state->text().toStdString();
    EXPECT_TRUE(
        logged_starting(QStringLiteral("анализ замера не удался: "), QStringLiteral("bad")));
    EXPECT_FALSE(window->ready());
    // A failed analysis leaves nothing to put in a report, so the button has to stay disabled
    // while the window itself remains open with the reason.
    EXPECT_FALSE(window->findChild<QPushButton*>(QStringLiteral("export_pdf"))->isEnabled());
    window->close();
}

}  // namespace
}  // namespace tavrelo
