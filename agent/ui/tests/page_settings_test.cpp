// The Settings screen offscreen, with the test process's own agent home.
#include "tavrelo/ui/pages/page_settings.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <utility>
#include <vector>

#include "tavrelo/testing/scratch_dir.hpp"
#include "ui_test_support.hpp"

namespace tavrelo {
namespace {

using Line = std::pair<QString, QString>;

// The tests here start with no config file, and what the hub logs is gathered in lines in order,
// so a test can compare the whole journal at once. The page is built in the test body, since a
// test first shapes the cfg it is given.
class PageSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The path is the same for the whole process, so a file saved by one test would reach the
        // next; the checks that no file exists rest on this. A missing file is no error here.
        std::filesystem::remove(config::CONFIG_PATH());
        QObject::connect(&hub, &AppState::logLine,
                         [this](const QString& text, const QString& tag) {
                             lines.emplace_back(text, tag);
                         });
    }
    // Finds the checkbox by its object name, such as opt_minimize_to_tray. An unknown key gives
    // null, and the callers use the result at once, so the key must be one the page has.
    QCheckBox* option(PageSettings& page, const char* key) {
        return page.findChild<QCheckBox*>(QStringLiteral("opt_") + key);
    }

    AppState hub;
    std::vector<Line> lines;
};

TEST_F(PageSettingsTest, StartsFromTheStoredStatesWithoutSavingOrLogging) {
    config::Json cfg = config::DEFAULTS();
    // Both values are the opposite of their defaults, as the clicks in the next test show, so a
    // page that ignored cfg would fail here. follow_system_theme is left at its default.
    cfg["app"]["minimize_to_tray"] = false;
    cfg["app"]["autoconnect_service"] = true;
    PageSettings page(&hub, cfg);
    EXPECT_FALSE(option(page, "minimize_to_tray")->isChecked());
    EXPECT_TRUE(option(page, "follow_system_theme")->isChecked());
    EXPECT_TRUE(option(page, "autoconnect_service")->isChecked());
    // Setting a checkbox from code can fire the same signal as a click. No line and no file show
    // that filling the page is not taken for a change by the user.
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(std::filesystem::exists(config::CONFIG_PATH()));
    EXPECT_EQ(page.findChild<QLabel*>("config_path")->text().toStdString(),
              config::CONFIG_PATH().string());
    EXPECT_EQ(page.findChild<QLabel*>("logs_path")->text().toStdString(),
              config::LOGS_DIR().string());
    EXPECT_EQ(page.findChild<QLabel*>("version")->text(), "TAVRELO Vadozu v0.6.0");
}

TEST_F(PageSettingsTest, EachToggleSavesAtOnceAndLogsTheKeyAndState) {
    config::Json cfg = config::DEFAULTS();
    PageSettings page(&hub, cfg);
    option(page, "minimize_to_tray")->click();
    option(page, "minimize_to_tray")->click();  // back again: logged and saved again
    // The line for a toggle follows its save, so the pending writes must finish before lines is
    // compared.
    testing::settle_writes();
    EXPECT_EQ(lines, (std::vector<Line>{{"настройка «minimize_to_tray» = False", "info"},
                                        {"настройка «minimize_to_tray» = True", "info"}}));
    option(page, "autoconnect_service")->click();
    testing::settle_writes();
    const config::Json saved = config::Json::parse(testing::slurp(config::CONFIG_PATH()));
    EXPECT_EQ(saved["app"]["minimize_to_tray"], true);
    EXPECT_EQ(saved["app"]["autoconnect_service"], true);
}

TEST_F(PageSettingsTest, AFailedSaveIsOneBadLineAndTheValueStaysInTheTree) {
    config::Json cfg = config::DEFAULTS();
    cfg["app"] = 5;  // damaged in the file: the setter makes a section of it
    PageSettings page(&hub, cfg);
    {
        // The limit lasts as long as this object, so the writes are settled inside the braces; a
        // write that ran after them could succeed.
        const testing::FileSizeLimit full_disk(4);
        option(page, "minimize_to_tray")->click();
        testing::settle_writes();
    }
    // The step stops at the failed save: no "настройка …" line for a value
    // that will not survive a restart.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].first.startsWith("настройки не сохранены: ")) << lines[0].first.toStdString();
    EXPECT_EQ(lines[0].second, "bad");
    // The new value is visible in the test's own cfg: the page edits the caller's tree, not a
    // copy, so cfg must outlive the page.
    EXPECT_EQ(cfg["app"]["minimize_to_tray"], false);
    EXPECT_FALSE(std::filesystem::exists(config::CONFIG_PATH()));
}

TEST_F(PageSettingsTest, SelfCheckShowsFiveRowsThenLogs) {
    config::Json cfg = config::DEFAULTS();
    cfg["service"]["address"] = "https://127.0.0.1:1";  // nothing listens there
    PageSettings page(&hub, cfg);
    QString shown;
    // Starts as true so that a box that was never found fails the check at the end instead of
    // passing it.
    bool logged_while_shown = true;
    QTimer closer;
    // Nobody is there to press OK: the timer looks for an open modal box every 10 ms, notes its
    // text and whether anything was logged yet, then closes it.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text();
            logged_while_shown = !lines.empty();
            box->accept();
        }
    });
    closer.start(10);
    bool done = false;
    // Connected before the click, so the signal is caught even if it comes while the click is
    // still being handled.
    QObject::connect(&page, &PageSettings::selfcheckShown, [&] { done = true; });
    page.findChild<QPushButton*>("selfcheck")->click();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!done && std::chrono::steady_clock::now() < end)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(done);
    const QStringList rows = shown.split('\n');
    ASSERT_EQ(rows.size(), 5) << shown.toStdString();
    EXPECT_EQ(rows[0].toStdString(), "каталог агента: " + config::HOME().string());
    EXPECT_EQ(rows[1], "конфигурация: читается");
    EXPECT_EQ(rows[2], "драйвер HPCS-330Pro: импортируется (ok)");
    EXPECT_TRUE(rows[3].startsWith("порты: ")) << rows[3].toStdString();
    EXPECT_FALSE(rows[3].contains("Fake")) << "real ports only";
    EXPECT_TRUE(rows[4].startsWith("сервис https://127.0.0.1:1: ")) << rows[4].toStdString();
    EXPECT_FALSE(rows[4].endsWith(": ok"));
    EXPECT_FALSE(logged_while_shown);
    EXPECT_EQ(lines, (std::vector<Line>{{"самопроверка выполнена", "ok"}}));
}

}  // namespace
}  // namespace tavrelo
