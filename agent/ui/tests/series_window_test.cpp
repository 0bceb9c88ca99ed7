// The series window in the real main window, offscreen: the simulated
// spectrometer, the agent's own stream to a UDP receiver on 127.0.0.1, the
// results in the test's agent home. Start, progress, the rest of the agent
// kept out of the way, stop, refusal of remote commands.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>

#include <cmath>
#include <filesystem>

#include "tavrelo/artnet_out/stream.hpp"
#include "tavrelo/json_read.hpp"
#include "tavrelo/ui/pages/page_artnet.hpp"
#include "tavrelo/ui/pages/page_spectrometer.hpp"
#include "tavrelo/ui/pages/series_window.hpp"
#include "tavrelo/testing/scratch_dir.hpp"
#include "udp_receiver.hpp"
#include "ui_test_support.hpp"

namespace tavrelo {
namespace {

using namespace std::chrono_literals;

class SeriesWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::remove_all(config::HOME() / "series");
        testing::write_config(R"({"artnet": {"host": "127.0.0.1", "port": )" +
                              std::to_string(rx.port()) + R"(, "universe": 7}})");
        window = std::make_unique<MainWindow>();
        QObject::connect(window->hub(), &AppState::logLine,
                         [this](const QString& text, const QString&) { lines << text; });
        auto* spectrometer = window->findChild<PageSpectrometer*>();
        spectrometer->findChild<QPushButton*>("connect")->click();
        ASSERT_TRUE(testing::spin_until([&] { return spectrometer->spec().connected(); }));
        spectrometer->findChild<QPushButton*>("series")->click();
        series = window->series_window();
        ASSERT_NE(series, nullptr);
        ASSERT_TRUE(series->isVisible());
    }
    void TearDown() override {
        window.reset();
        testing::settle_writes();
    }
    template <typename T>
    T* field(const char* name) {
        return series->findChild<T*>(QString::fromUtf8(name));
    }
    void plan(const char* levels, int scans, double settle_s) {
        field<QLineEdit>("series_name")->setText(QStringLiteral("Проба"));
        field<QLineEdit>("series_channels")->setText(QStringLiteral("3"));
        field<QLineEdit>("series_levels")->setText(QString::fromUtf8(levels));
        field<QSpinBox>("series_scans")->setValue(scans);
        field<QDoubleSpinBox>("series_settle")->setValue(settle_s);
    }
    // The values of universe 7's slot 2 on the wire, in order, each once.
    std::vector<int> slot_values() {
        std::vector<int> seen;
        for (const auto& d : rx.receive_all(20ms)) {
            if (d.size() < 21 || d[14] != 7)
                continue;
            const int v = d[18 + 2];
            if (seen.empty() || seen.back() != v)
                seen.push_back(v);
        }
        return seen;
    }

    artnet::testing::UdpReceiver rx;
    std::unique_ptr<MainWindow> window;
    SeriesWindow* series = nullptr;
    QStringList lines;
};

TEST_F(SeriesWindowTest, ASweepRunsThroughTheAgentsStreamAndKeepsTheRestOutOfItsWay) {
    plan("0.25, 0.5, 1", 2, 0.2);
    field<QPushButton>("series_start")->click();
    ASSERT_TRUE(series->running()) << field<QLabel>("series_error")->text().toStdString();
    EXPECT_EQ(field<QLabel>("series_error")->text(), "");

    // While it runs: the tester's table takes no moves, the status bar says
    // the step, and the service's lighting and measure are refused.
    auto* table = window->findChild<QTableView*>(QStringLiteral("channels"));
    EXPECT_FALSE(table->isEnabled());
    ASSERT_TRUE(testing::spin_until([&] {
        return window->findChild<QLabel*>(QStringLiteral("status_series")) != nullptr &&
               window->findChild<QLabel*>(QStringLiteral("status_series"))
                   ->text()
                   .startsWith("серия: шаг ");
    }));
    window->_route_command(Record::parse(R"({"type": "measure"})"));
    window->_route_command(
        Record::parse(R"({"type": "set_levels", "channels": [{"universe": 7, "address": 3, "level": 0}]})"));
    ASSERT_TRUE(testing::spin_until([&] {
        return lines.filter(QStringLiteral("отклонена: серия замеров идёт: Проба")).size() == 2;
    }));

    ASSERT_TRUE(testing::spin_until([&] { return !series->running(); }, 60s));
    EXPECT_EQ(field<QLabel>("series_state")->text(), "готово");
    EXPECT_TRUE(table->isEnabled());
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("status_series")), nullptr);
    EXPECT_EQ(field<QProgressBar>("series_progress")->format(), "шаг 3 из 3");
    auto* steps = field<QTableWidget>("series_steps");
    ASSERT_EQ(steps->rowCount(), 3);
    EXPECT_EQ(steps->item(2, 1)->text(), "1.000");

    // The levels went out through the agent's own stream, in order, then
    // back to what the stream had there before (nothing: 0).
    const std::vector<int> wire = slot_values();
    const std::vector<int> sweep{64, 128, 255, 0};
    EXPECT_TRUE(std::search(wire.begin(), wire.end(), sweep.begin(), sweep.end()) != wire.end())
        << "the sweep's values on the wire";
    EXPECT_FALSE(window->findChild<PageArtNet*>()->stream().has_overlay());

    // The results, whole, in the agent home.
    testing::settle_writes();
    std::vector<std::filesystem::path> folders;
    for (const auto& entry : std::filesystem::directory_iterator(config::HOME() / "series"))
        folders.push_back(entry.path());
    ASSERT_EQ(folders.size(), 1u);
    const auto result =
        json::parse_lenient(testing::slurp(folders[0] / "series.json"));
    EXPECT_EQ(result["status"], "готово");
    EXPECT_EQ(result["plan"]["artnet"]["universe"], 7) << "the Art-Net screen's universe";
    EXPECT_EQ(result["steps"].size(), 3u);
    // The simulated device looked at a luminaire lit by the series' own
    // levels (light as level^2.2), not at its fixed curve.
    const int values[] = {64, 128, 255};
    for (std::size_t i = 0; i < 3 && i < result["steps"].size(); ++i) {
        const double want = std::pow(values[i] / 255.0, 2.2);
        EXPECT_NEAR(result["steps"][i]["relative_illuminance"].get<double>(), want,
                    0.01 * want + 0.002)
            << "step " << i + 1;
    }
    EXPECT_TRUE(std::filesystem::exists(folders[0] / "report.pdf"));
    EXPECT_TRUE(lines.filter(QStringLiteral("серия замеров «Проба»: готово")).size() == 1);
}

TEST_F(SeriesWindowTest, StopEndsAfterTheCurrentScanAndAFaultyPlanIsNamedUnderTheForm) {
    plan("0.1, 0.2, 0.3, 0.4, 0.5, 0.6", 3, 1.0);
    field<QPushButton>("series_start")->click();
    ASSERT_TRUE(series->running());
    ASSERT_TRUE(testing::spin_until([&] {
        return field<QTableWidget>("series_steps")->rowCount() >= 1;
    }, 30s));
    field<QPushButton>("series_stop")->click();
    ASSERT_TRUE(testing::spin_until([&] { return !series->running(); }, 30s));
    EXPECT_EQ(field<QLabel>("series_state")->text(), "прервано");
    EXPECT_LT(field<QTableWidget>("series_steps")->rowCount(), 6);

    field<QLineEdit>("series_channels")->setText(QStringLiteral("600"));
    field<QPushButton>("series_start")->click();
    EXPECT_FALSE(series->running());
    EXPECT_EQ(field<QLabel>("series_error")->text(),
              "план серии: channels[0].address: вне 1..512");
}

}  // namespace
}  // namespace tavrelo
