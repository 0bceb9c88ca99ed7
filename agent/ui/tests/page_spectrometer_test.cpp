// The Spectrometer screen offscreen: the simulated device for the exact
// curve, and the real POSIX transport against the device emulator on a
// pseudo-terminal for what a real device can do wrong.
#include "tavrelo/ui/pages/page_spectrometer.hpp"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <vector>

#include "hpcs_emulator/emulator.hpp"
#include "tavrelo/json_read.hpp"
#include "tavrelo/spectrometer_dev/port_list.hpp"
#include "tavrelo/testing/scratch_dir.hpp"
#include "spectrum_io/measurement_file.hpp"
#include "tavrelo/ui/widgets/spectrum_view.hpp"
#include "ui_test_support.hpp"

namespace tavrelo {
namespace {

using namespace std::chrono_literals;
using testing::spin_for;
using testing::spin_until;
using Line = std::pair<QString, QString>;

// The length is passed along with the data, so the conversion does not depend on a terminating
// zero.
const QString kFake = QString::fromUtf8(kFakeDeviceLabel.data(),
                                        static_cast<int>(kFakeDeviceLabel.size()));

// Keeps both things the page tells the hub: journal lines and spectrometer records. A test acts
// through the page's widgets or _measure(), then runs the event loop until the expected record
// arrives, because connecting and measuring finish on a worker and their results are delivered
// through that loop.
class PageSpectrometerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::remove(config::CONFIG_PATH());
        std::filesystem::remove_all(measurements());
        QObject::connect(&hub, &AppState::logLine, [this](const QString& text, const QString& tag) {
            lines.emplace_back(text, tag);
        });
        QObject::connect(&hub, &AppState::spectrometerChanged,
                         [this](const Record& r) { records.push_back(r); });
    }
    void TearDown() override {
        testing::settle_writes();  // nothing of this test still on its way to the disk
        // Takes away a plain file as well as a folder, which matters when the unwritable-folder
        // test stops at an ASSERT before its own clean-up.
        std::filesystem::remove_all(measurements());
    }

    static std::filesystem::path measurements() { return config::HOME() / "measurements"; }
    static std::vector<std::filesystem::path> files() {
        // Files are written after the measurement is shown, so a listing taken without this wait
        // could miss the newest one. A folder that does not exist gives an empty list.
        testing::settle_writes();
        std::vector<std::filesystem::path> out;
        if (std::filesystem::exists(measurements()))
            for (const auto& e : std::filesystem::directory_iterator(measurements()))
                out.push_back(e.path());
        // The directory is read in no particular order; sorting makes an index into the result
        // repeatable.
        std::sort(out.begin(), out.end());
        return out;
    }
    template <typename T>
    T* child(QWidget& page, const char* name) {
        return page.findChild<T*>(QString::fromUtf8(name));
    }
    // Looks for a label first and then for a button of that name, so one call reads both kinds.
    // The name must belong to one of them.
    QString text_of(QWidget& page, const char* name) {
        if (auto* label = child<QLabel>(page, name))
            return label->text();
        return child<QPushButton>(page, name)->text();
    }
    bool logged(const QString& text) const {
        return std::any_of(lines.begin(), lines.end(), [&](const Line& l) { return l.first == text; });
    }
    // Connects the entry and waits for the worker's result.
    void connect_to(PageSpectrometer& page, const QString& entry) {
        auto* ports = child<QComboBox>(page, "port_list");
        // A pseudo-terminal's path may not be among the listed ports, so it is added by hand
        // before it is selected.
        if (ports->findText(entry) < 0)
            ports->addItem(entry);
        ports->setCurrentIndex(ports->findText(entry));
        child<QPushButton>(page, "connect")->click();
        // This only proves that the attempt has ended, not that it succeeded. A failed ASSERT also
        // leaves just this helper, not the test, which is why tests on the emulator check the
        // button's text afterwards.
        ASSERT_TRUE(spin_until([&] { return !page.connecting(); }, 30s));
    }
    // Counts finished measurements only: records about connecting, renaming or an error carry no
    // "measured" event and are passed over.
    std::size_t measured_count() const {
        return static_cast<std::size_t>(std::count_if(records.begin(), records.end(), [](const Record& r) {
            return record_text(r, "event") == "measured";
        }));
    }

    // The page holds a pointer to the hub and is local to the test body, so it is gone before
    // these members are destroyed.
    AppState hub;
    config::Json cfg = config::DEFAULTS();
    std::vector<Line> lines;
    std::vector<Record> records;
};

TEST_F(PageSpectrometerTest, StartsQuietWithTheSimulatedDeviceFirst) {
    cfg["chart"]["range"] = "zoom";  // none of the presets
    PageSpectrometer page(&hub, cfg);
    EXPECT_EQ(child<QComboBox>(page, "port_list")->itemText(0), kFake);
    EXPECT_EQ(child<QComboBox>(page, "port_list")->currentIndex(), 0);
    // An unknown range falls back to "auto" in the list and in the view alike. The missing config
    // file below shows that the fallback is not written back over the stored value.
    EXPECT_EQ(child<QComboBox>(page, "range")->currentData().toString(), "auto");
    EXPECT_EQ(child<SpectrumView>(page, "spectrum_view")->range_mode(), "auto");
    EXPECT_FALSE(child<QPushButton>(page, "measure")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(page, "to_library")->isEnabled());
    EXPECT_EQ(text_of(page, "state"), "не подключён");
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(records.empty());
    EXPECT_FALSE(std::filesystem::exists(config::CONFIG_PATH()));
    EXPECT_EQ(page.spectrometer_snapshot().dump(),
              R"({"connected":false,"port":null,"model":null,"range_nm":null,"name":null})");
}

TEST_F(PageSpectrometerTest, SimulatedDeviceConnectsOffTheUiThreadAndMeasures) {
    PageSpectrometer page(&hub, cfg);
    // No events run between this click and the checks below, so the worker's result cannot be
    // delivered yet, however fast the simulated device is.
    child<QPushButton>(page, "connect")->click();
    // While the worker connects: nothing to click twice, and it says so.
    EXPECT_FALSE(child<QPushButton>(page, "connect")->isEnabled());
    EXPECT_EQ(text_of(page, "state"), "подключение…");
    ASSERT_TRUE(spin_until([&] { return !page.connecting(); }));
    EXPECT_EQ(text_of(page, "connect"), "Отключить");
    EXPECT_EQ(text_of(page, "state"), "подключён");
    EXPECT_EQ(text_of(page, "info_model"), "FAKE-330Pro");
    ASSERT_EQ(lines, (std::vector<Line>{{"спектрометр подключён: " + kFake, "ok"}}));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].dump(), R"({"connected":true,"port":")" +
                                     std::string(kFakeDeviceLabel) + R"(","model":"FAKE-330Pro"})");

    EXPECT_EQ(page._measure(), MeasureStart::Started);
    EXPECT_FALSE(child<QPushButton>(page, "measure")->isEnabled());
    ASSERT_TRUE(spin_until([&] { return measured_count() == 1; }));
    // A reference into the vector, valid only until another record is added; it is used up before
    // the disconnect below adds one.
    const Record& measured = records.back();
    // From 380 to 1000 nm in steps of 1 nm, both ends included: 1000 - 380 + 1 = 621 points.
    EXPECT_EQ(measured["nm"].size(), 621u);
    EXPECT_EQ(measured["vals"].size(), 621u);
    EXPECT_EQ(measured["model"], "FAKE-330Pro");
    EXPECT_EQ(measured["range_nm"].dump(), "[380.0,1000.0]");
    EXPECT_TRUE(text_of(page, "summary").endsWith("пик 453 нм")) << text_of(page, "summary").toStdString();
    EXPECT_EQ(text_of(page, "info_last"), "только что");
    EXPECT_TRUE(child<QPushButton>(page, "measure")->isEnabled());
    EXPECT_EQ(lines.back(), Line("замер готов: " + text_of(page, "summary"), "ok"));

    // The file: one line in the agreed key order, read back whole.
    const auto saved = files();
    ASSERT_EQ(saved.size(), 1u);
    const std::string text = testing::slurp(saved[0]);
    // rfind from position 0 can match only at the start, so a result of 0 means the text begins
    // with this. The space after the colon is part of the file's format; the records dumped above
    // have none.
    EXPECT_EQ(text.rfind(R"({"measured_at": ")", 0), 0u);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    const json::Json file = json::Json::parse(text);
    EXPECT_EQ(std::vector<std::string>({file.begin().key(), std::next(file.begin()).key()}),
              (std::vector<std::string>{"measured_at", "metrics"}));
    EXPECT_EQ(file["metrics"]["peak_nm"], 453.0);
    EXPECT_EQ(file["wavelength_nm"].size(), 621u);
    // Compared as text because 380 and 380.0 are equal as numbers, and the file must keep the
    // decimal point.
    EXPECT_EQ(file["wavelength_nm"][0].dump(), "380.0");
    EXPECT_EQ(page.spectrometer_snapshot()["range_nm"].dump(), "[380.0,1000.0]");

    // The same button now disconnects. This happens within the click, so the line and the record
    // are checked without running the event loop.
    child<QPushButton>(page, "connect")->click();
    EXPECT_EQ(lines.back(), Line("спектрометр отключён", "ok"));
    EXPECT_EQ(records.back().dump(), R"({"connected":false,"port":null,"model":null})");
    EXPECT_EQ(text_of(page, "info_model"), "FAKE-330Pro") << "the rows keep what they show";
    EXPECT_FALSE(child<QPushButton>(page, "measure")->isEnabled());
}

TEST_F(PageSpectrometerTest, RequestsAreBoundedAndEachAcceptedOneIsDeliveredOnce) {
    PageSpectrometer page(&hub, cfg);
    EXPECT_EQ(page._measure(), MeasureStart::NotConnected);
    EXPECT_TRUE(lines.empty()) << "not connected: not a word";
    connect_to(page, kFake);
    lines.clear();
    EXPECT_EQ(page._measure(), MeasureStart::Started);
    // Two requests may be outstanding at once. No events run between these calls, so nothing is
    // delivered to make room: the first two are taken and the third is refused.
    EXPECT_EQ(page._measure(), MeasureStart::Started);
    EXPECT_EQ(page._measure(), MeasureStart::Refused);
    EXPECT_EQ(lines.back(), Line("замер уже выполняется — запрос пропущен", "bad"));
    ASSERT_TRUE(spin_until([&] { return measured_count() == 2; }));
    // spin_until stops at the second result; these extra 200 ms of events give a third, unwanted
    // one the time to show itself.
    spin_for(200ms);
    EXPECT_EQ(measured_count(), 2u);
    EXPECT_EQ(files().size(), 2u) << "two measurements, two files, whatever the second";
    EXPECT_EQ(page._measure(), MeasureStart::Started) << "room again once delivered";
    ASSERT_TRUE(spin_until([&] { return measured_count() == 3; }));
}

TEST_F(PageSpectrometerTest, ALateResultIsShownButChangesNoStateOfTheNewConnection) {
    PageSpectrometer page(&hub, cfg);
    connect_to(page, kFake);
    ASSERT_EQ(page._measure(), MeasureStart::Started);
    // The simulated device measures at once: let the worker finish, without
    // letting its result in, then disconnect before it is delivered.
    QThread::msleep(300);
    child<QPushButton>(page, "connect")->click();
    ASSERT_TRUE(spin_until([&] { return measured_count() == 1; }));
    const Record& late = records.back();
    // The record describes the connection as it is at delivery, so connected is false and model is
    // null, while the measured values still come along. range_nm, present in a measurement on a
    // live connection, is left out.
    EXPECT_EQ(late["connected"], false);
    EXPECT_TRUE(late["model"].is_null());
    EXPECT_FALSE(late.contains("range_nm"));
    EXPECT_EQ(late["nm"].size(), 621u);
    EXPECT_EQ(files().size(), 1u) << "still saved";
    EXPECT_FALSE(child<QPushButton>(page, "measure")->isEnabled());
    EXPECT_FALSE(page.spectrometer_snapshot()["connected"].get<bool>());
}

TEST_F(PageSpectrometerTest, NameAndRangeAreTrimmedSavedAndAnnounced) {
    PageSpectrometer page(&hub, cfg);
    auto* name = child<QLineEdit>(page, "spec_name");
    name->setText(QStringLiteral("  Стенд №1  "));
    // Setting the text from code does not emit editingFinished, so the test emits it as leaving
    // the field would.
    emit name->editingFinished();
    testing::settle_writes();  // announced once it is on disk
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), Line("имя спектрометра сохранено: Стенд №1", "ok"));
    ASSERT_EQ(records.size(), 1u);
    // A rename sends a record too, but without an event, so it is not mistaken for a measurement.
    EXPECT_FALSE(records[0].contains("event"));
    EXPECT_EQ(page.spectrometer_snapshot()["name"], "Стенд №1");
    name->setText(QString());
    emit name->editingFinished();
    testing::settle_writes();
    EXPECT_EQ(lines.back(), Line("имя спектрометра сохранено (пустое)", "ok"));
    // An empty name is null in the snapshot but is stored as an empty string in the config, as
    // checked below.
    EXPECT_TRUE(page.spectrometer_snapshot()["name"].is_null());

    child<QComboBox>(page, "range")->setCurrentIndex(2);
    testing::settle_writes();
    EXPECT_EQ(child<SpectrumView>(page, "spectrum_view")->range_mode(), "wide");
    const json::Json saved = json::Json::parse(testing::slurp(config::CONFIG_PATH()));
    EXPECT_EQ(saved["chart"]["range"], "wide");
    EXPECT_EQ(saved["spectrometer"]["name"], "");
    EXPECT_EQ(files().size(), 0u);
}

TEST_F(PageSpectrometerTest, AnUnwritableFolderCostsOnlyTheFile) {
    std::filesystem::create_directories(config::HOME());
    // A plain file under the folder's name makes the save fail for every user, root included,
    // which taking away write permission would not.
    testing::spit(measurements(), "a file where the folder should be");
    PageSpectrometer page(&hub, cfg);
    connect_to(page, kFake);
    page._measure();
    ASSERT_TRUE(spin_until([&] { return measured_count() == 1; }));
    // The measurement is shown at once; the disk writer's failure follows.
    EXPECT_TRUE(text_of(page, "summary").endsWith("пик 453 нм"));
    testing::settle_writes();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const Line& l) { return l.first.startsWith("замер готов:"); }));
    // The failure is the last line, after the one saying the measurement is ready: the result does
    // not wait for the disk.
    EXPECT_EQ(lines.back().second, "bad");
    EXPECT_TRUE(lines.back().first.startsWith("замер не сохранён: "))
        << lines.back().first.toStdString();
    std::filesystem::remove(measurements());
}

TEST(MeasurementFile, TheSameSecondNeverOverwrites) {
    const testing::ScratchDir dir("tavrelo-measure");
    // One moment is used for all three saves, so they want the same name and the second and third
    // must find a free one.
    const auto when = std::chrono::system_clock::now();
    const auto first = save_measurement_file(dir.path(), when, "first");
    const auto second = save_measurement_file(dir.path(), when, "second");
    const auto third = save_measurement_file(dir.path(), when, "third");
    EXPECT_NE(first, second);
    EXPECT_EQ(testing::slurp(first), "first");
    // Cuts the five characters of ".json" and puts the number before the extension: spec-X.json is
    // followed by spec-X-2.json.
    EXPECT_EQ(second.filename().string(),
              first.filename().string().substr(0, first.filename().string().size() - 5) + "-2.json");
    EXPECT_EQ(testing::slurp(third), "third");
    // The first attempt has no number; later ones carry their own, so 3 gives "-3".
    EXPECT_EQ(measurement_file_name("20261215-101010", 1), "spec-20261215-101010.json");
    EXPECT_EQ(measurement_file_name("20261215-101010", 3), "spec-20261215-101010-3.json");
}

// Real transport, real pty, real waits (about two seconds per connect).
TEST_F(PageSpectrometerTest, EmulatedDeviceMeasuresThenIsPulled) {
    // Declared before the page, so the emulated device is still there while the page is being
    // destroyed.
    hpcs_emu::Emulator emu;
    PageSpectrometer page(&hub, cfg);
    connect_to(page, QString::fromStdString(emu.slave_path()));
    ASSERT_EQ(text_of(page, "connect"), "Отключить") << lines.back().first.toStdString();
    EXPECT_EQ(text_of(page, "info_model"), "HPCS-330Pro") << "provisional until a frame names it";
    page._measure();
    ASSERT_TRUE(spin_until([&] { return measured_count() == 1; }, 30s));
    EXPECT_EQ(text_of(page, "info_model"), "HPCS330Pro");
    EXPECT_EQ(records.back()["model"], "HPCS330Pro");
    // The emulator's frame brings 671 values, 50 more than the simulated device, yet range_nm is
    // the same; the length of vals cannot be worked out from the range.
    EXPECT_EQ(records.back()["vals"].size(), 671u);
    EXPECT_EQ(records.back()["range_nm"].dump(), "[380.0,1000.0]");

    emu.stop();  // the cable is pulled: the node goes away
    // Called directly instead of waiting for the page's own check. One tick is enough to notice
    // the lost device, log it and send the same record as a disconnect by hand.
    page._probe_tick();
    EXPECT_EQ(lines.back(),
              Line("прибор не отвечает (отключён от USB?) — статус спектрометра погашен", "bad"));
    EXPECT_EQ(records.back().dump(), R"({"connected":false,"port":null,"model":null})");
}

TEST_F(PageSpectrometerTest, AGarbledResultIsReportedAndTheScreenIsReadyAgain) {
    hpcs_emu::Options options;
    options.truncate_after = 1000;  // the frame stops mid-way
    hpcs_emu::Emulator emu(options);
    PageSpectrometer page(&hub, cfg);
    connect_to(page, QString::fromStdString(emu.slave_path()));
    ASSERT_EQ(text_of(page, "connect"), "Отключить");
    page._measure();
    // A failed measurement sends a record with "error" and no "measured" event, so
    // measured_count() would never see it.
    ASSERT_TRUE(spin_until([&] {
        return std::any_of(records.begin(), records.end(),
                           [](const Record& r) { return r.contains("error"); });
    }, 60s));
    EXPECT_EQ(lines.back().second, "bad");
    EXPECT_TRUE(lines.back().first.startsWith("замер не удался: ")) << lines.back().first.toStdString();
    // A bad frame does not end the connection: the user can measure again at once.
    EXPECT_TRUE(child<QPushButton>(page, "measure")->isEnabled());
    EXPECT_TRUE(files().empty()) << "nothing half-written";
    // The error belongs to that one record and is not kept in the page's lasting state.
    EXPECT_FALSE(page.spectrometer_snapshot().contains("error"));
}

// Each measurement is settled by its own outcome, under its own ticket: a
// device lost half-way settles the measurement it took with, and a second
// measurement is never taken for the first.
TEST_F(PageSpectrometerTest, EachMeasurementIsSettledByItsOwnOutcomeEvenWhenTheDeviceGoes) {
    hpcs_emu::Options options;
    options.busy_polls = 1000000;  // it measures until the cable is pulled
    hpcs_emu::Emulator emu(options);
    PageSpectrometer page(&hub, cfg);
    std::vector<std::pair<std::uint64_t, QString>> settled;
    // Connected before anything is measured, and it keeps repeats, so a ticket settled twice would
    // show up in the list.
    QObject::connect(&page, &PageSpectrometer::measureSettled,
                     [&](std::uint64_t ticket, const QString& failure) {
                         settled.emplace_back(ticket, failure);
                     });
    connect_to(page, QString::fromStdString(emu.slave_path()));
    ASSERT_EQ(text_of(page, "connect"), "Отключить");
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    ASSERT_EQ(page._measure(&first), MeasureStart::Started);
    ASSERT_EQ(page._measure(&second), MeasureStart::Started);
    EXPECT_NE(first, second);
    // Gives a measurement time to be settled too early; with the device still busy, neither may
    // be.
    spin_for(300ms);
    EXPECT_TRUE(settled.empty());
    emu.stop();  // the cable is pulled while both wait
    ASSERT_TRUE(spin_until([&] { return settled.size() == 2; }, 60s));
    for (const auto& [ticket, failure] : settled) {
        EXPECT_TRUE(ticket == first || ticket == second);
        EXPECT_FALSE(failure.isEmpty()) << "a lost device is no success";
    }
    // Two entries, both taken from {first, second} and different from each other, mean that both
    // tickets were settled and neither twice.
    EXPECT_NE(settled[0].first, settled[1].first) << "each ticket once";
    EXPECT_EQ(measured_count(), 0u);
}

}  // namespace
}  // namespace tavrelo
