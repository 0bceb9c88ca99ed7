// The main window offscreen, where no system tray exists.
#include <gtest/gtest.h>

#include <optional>

#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>

#include "tavrelo/mqtt_link/mqtt_link.hpp"
#include "tavrelo/testing/scratch_dir.hpp"
#include "tavrelo/ui/pages/page_artnet.hpp"
#include "ui_test_support.hpp"

namespace tavrelo {
namespace {

using testing::status_texts;

// The buttons are found by object name, nav_0 to nav_4, in the order of the stack's pages: entry 3
// opens page 3. The tests use the entries without a null check, so a renamed button has to be
// renamed here too.
std::vector<QPushButton*> nav_buttons(MainWindow& window) {
    std::vector<QPushButton*> buttons;
    for (int i = 0; i < 5; ++i)
        buttons.push_back(window.findChild<QPushButton*>(QStringLiteral("nav_%1").arg(i)));
    return buttons;
}

// The configuration is written anew before each test, so a damaged file or a password left by one
// test does not reach the next. Tests that need another text overwrite it before they construct
// their window.
class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override { testing::write_config(testing::kLoopbackConfig); }
};

TEST_F(MainWindowTest, StartsOnTheStatusScreenWithTheInitialStatusBar) {
    MainWindow window;
    EXPECT_EQ(window.windowTitle(), "TAVRELO Vadozu v0.6.0");
    // Checked before the event loop has run: the grey dots and the Art-Net text are the state
    // straight after construction, and they change once events are handled.
    EXPECT_EQ(status_texts(window),
              (QStringList{"● сервис", "● спектрометр", "● Art-Net: только ручные отправки",
                           "● площадка", "HPCS-330Pro · Art-Net 4 · MQTT TLS"}));

    QStringList titles;
    // Kept as a list, so that no checked button, or a second one, fails the comparison as surely
    // as the wrong one.
    QStringList checked;
    for (QPushButton* button : nav_buttons(window)) {
        titles << button->text();
        if (button->isChecked())
            checked << button->text();
    }
    EXPECT_EQ(titles,
              (QStringList{"Статус", "Спектрометр", "Art-Net тестер", "Сервис", "Настройки"}));
    EXPECT_EQ(checked, QStringList{"Статус"});
    EXPECT_EQ(window.findChild<QStackedWidget*>()->currentIndex(), 0);
    // Once the loop runs, the Art-Net part says what the tester does: its
    // stream starts on.
    ASSERT_TRUE(testing::spin_until(
        [&] { return status_texts(window)[2] == "🟢 Art-Net: поток 40 Гц в фоне"; }))
        << status_texts(window)[2].toStdString();
}

TEST_F(MainWindowTest, NavigationKeepsExactlyOneButtonOn) {
    MainWindow window;
    auto buttons = nav_buttons(window);
    buttons[3]->click();
    buttons[3]->click();  // a second click must not switch it off
    // Every button is counted, not just the clicked one, so that the start screen's button staying
    // on would be noticed.
    int on = 0;
    for (QPushButton* button : buttons)
        on += button->isChecked() ? 1 : 0;
    EXPECT_EQ(on, 1);
    EXPECT_TRUE(buttons[3]->isChecked());
    EXPECT_EQ(window.findChild<QStackedWidget*>()->currentIndex(), 3);
}

TEST_F(MainWindowTest, StatusBarFollowsTheRecords) {
    MainWindow window;
    AppState* hub = window.hub();

    // The labels are read right after each call with no event loop between, so the hub has to pass
    // a record to the status bar synchronously. Index 0 is the service, 1 the spectrometer, 2
    // Art-Net and 3 the site.
    hub->set_spectrometer(
        Record::parse(R"({"connected": true, "port": "/dev/ttyACM0", "model": "HPCS-330P"})"));
    EXPECT_EQ(status_texts(window)[1], "🟢 спектрометр");
    // This record says "connected": false and still the label stays green, because its event is
    // "measured". The next one has the same false without an event and turns the label red.
    hub->set_spectrometer(Record::parse(
        R"({"connected": false, "port": null, "model": null, "event": "measured", "nm": [], "vals": []})"));
    EXPECT_EQ(status_texts(window)[1], "🟢 спектрометр")
        << "a measured event leaves the label alone";
    hub->set_spectrometer(Record::parse(R"({"connected": false, "port": null, "model": null})"));
    EXPECT_EQ(status_texts(window)[1], "🔴 спектрометр");

    hub->set_service(Record::parse(
        R"({"connected": false, "address": "https://x", "detail": "статус: HTTP 502"})"));
    EXPECT_EQ(status_texts(window)[0], "🔴 сервис");
    hub->set_service(Record::parse(R"({"address": "https://x"})"));
    EXPECT_EQ(status_texts(window)[0], "🔴 сервис") << "an absent boolean is false";

    // The label shows the record's `flow` text; mode, packet count and rate do not appear in it.
    hub->set_artnet(Record::parse(
        R"({"running": true, "mode": "локальный тест", "packets": 3, "flow": "поток 40 Гц в фоне", "hz": 40})"));
    EXPECT_EQ(status_texts(window)[2], "🟢 Art-Net: поток 40 Гц в фоне");
    EXPECT_EQ(status_texts(window)[3], "● площадка");

    ASSERT_EQ(hub->link, window.link()) << "the link hangs on the hub";
    // The link's signal is emitted by hand, so no broker is needed. Until the first one the site's
    // dot stays grey, and `detail` does not reach the label: "x" below still reads as no
    // connection.
    emit window.link()->statusChanged(
        Record::parse(R"({"connected": true, "detail": "подключено"})"));
    EXPECT_EQ(status_texts(window)[3], "🟢 площадка: связь");
    emit window.link()->statusChanged(Record::parse(R"({"connected": false, "detail": "x"})"));
    EXPECT_EQ(status_texts(window)[3], "🔴 площадка: нет связи");
}

TEST_F(MainWindowTest, EveryHubLineReachesTheDailyLogOnce) {
    // The daily log is shared by the windows of one process and may already hold start lines from
    // earlier tests, so the start is measured as a difference of one.
    const std::size_t started_before =
        testing::count(testing::todays_log(), "[info] ok: агент запущен");
    MainWindow window;
    window.hub()->log(QStringLiteral("замер: пик 453 нм"), QStringLiteral("cmd"));
    // A line logged without a tag is written under "info". The line ends in the searched texts
    // below keep a longer line from being counted.
    window.hub()->log(QStringLiteral("просто строка"));
    const std::string log = testing::todays_log();
    EXPECT_EQ(testing::count(log, "[info] ok: агент запущен"), started_before + 1);
    EXPECT_EQ(testing::count(log, "[info] cmd: замер: пик 453 нм\n"), 1U);
    EXPECT_EQ(testing::count(log, "[info] info: просто строка\n"), 1U);
}

TEST_F(MainWindowTest, WithoutATrayClosingEndsTheWindowWhateverTheSetting) {
    MainWindow window;
    // The option has to be on for the test to mean anything: with it off, closing would end the
    // window even where a tray exists.
    ASSERT_TRUE(config::get_bool(window.cfg(), "app", "minimize_to_tray"));
    window.show();
    EXPECT_FALSE(window.closes_to_tray());
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
}

TEST_F(MainWindowTest, TrayMenuOffersShowBlackoutAndQuit) {
    MainWindow window;
    QStringList texts;
    for (QAction* action : window.tray()->contextMenu()->actions()) {
        // A separator has no text of its own, so it is given a mark to make its place in the menu
        // comparable.
        texts << (action->isSeparator() ? QStringLiteral("---") : action->text());
    }
    EXPECT_EQ(texts, (QStringList{"Показать окно", "Blackout", "---", "Выход"}));
    EXPECT_EQ(window.tray()->toolTip(), "TAVRELO Vadozu");

    QSignalSpy blackout(window.hub(), &AppState::blackoutRequested);
    window.hide();
    testing::tray_action(window, "Blackout")->trigger();
    EXPECT_EQ(blackout.count(), 1) << "reaches the hub while the window is hidden";
}

TEST_F(MainWindowTest, DamagedConfigurationNeverStopsTheWindow) {
    // Three kinds of damage: valid JSON with sections of the wrong type, valid JSON that is no
    // object at the top, and text that does not parse, either cut off or not valid UTF-8.
    const char* files[] = {
        "{\"app\": {\"minimize_to_tray\": \"yes\"}, \"service\": 5, \"artnet\": {\"channels\": "
        "{}}}",
        "[1, 2, 3]",
        "null",
        "{\"app\": ",
        "\xff\xfe{}",
    };
    for (const char* text : files) {
        testing::write_config(text);
        MainWindow window;
        EXPECT_EQ(status_texts(window)[0], "● сервис") << text;
        EXPECT_EQ(testing::todays_log().empty(), false);
        // Most of these fall back to the default broadcast address; the
        // event loop never ran, so the stream never sent.
        EXPECT_EQ(window.findChild<PageArtNet*>()->artnet_snapshot()["packets"], 0);
    }
}

// The site's identity survives whatever happened to agent.json, as long as
// the file still holds the code. The files that fall back to the defaults
// would aim the stream at the default broadcast address: the window is
// checked before its event loop ever runs, and nothing has been sent.
TEST_F(MainWindowTest, DamagedConfigurationKeepsThePairingCode) {
    // `unwritable` makes writes fail while the window lives; `copied_aside` says whether
    // agent.json.damaged is expected afterwards. Of these cases just the cut-off text leaves a
    // copy. Its pairing code is complete although the JSON breaks off after it, inside the next
    // key, and it still has to be recovered.
    const struct {
        const char* what;
        std::string text;
        bool unwritable;
        bool copied_aside;
    } cases[] = {
        {"a NaN", R"({"artnet": {"host": "127.0.0.1", "stream_hz": NaN}, "service": {"pairing": "TAV-KEEP"}})", false, false},
        {"a section that is no object", R"({"artnet": {"host": "127.0.0.1"}, "chart": 5, "service": {"pairing": "TAV-KEEP"}})", false, false},
        {"cut off", R"({"artnet": {"host": "127.0.0.1"}, "service": {"pairing": "TAV-KEEP", "addre)", false, true},
        {"a home nothing can be written to", R"({"artnet": {"host": "127.0.0.1", "stream_hz": Infinity}, "service": {"pairing": "TAV-KEEP"}})", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the copy left by the cut-off case would still be there for the last case,
        // which expects none.
        std::filesystem::remove(config::HOME() / "agent.json.damaged");
        testing::write_config(c.text);
        {
            // The limit starts after the test's own configuration is written and is declared
            // before the window, so it covers the window's construction and its destruction. The
            // file is read back once both are gone.
            std::optional<tavrelo::testing::FileSizeLimit> full;
            if (c.unwritable)
                full.emplace(0);
            MainWindow window;
            EXPECT_EQ(window.cfg()["service"]["pairing"], "TAV-KEEP");
            EXPECT_EQ(window.findChild<PageArtNet*>()->artnet_snapshot()["packets"], 0);
        }
        EXPECT_NE(tavrelo::testing::slurp(config::CONFIG_PATH()).find("\"TAV-KEEP\""),
                  std::string::npos);
        EXPECT_EQ(std::filesystem::exists(config::HOME() / "agent.json.damaged"), c.copied_aside);
    }
    // Looked for once after the loop: the line written in the cut-off case stays in the day's log.
    EXPECT_NE(testing::todays_log().find("bad: agent.json повреждён — взяты настройки по "
                                         "умолчанию, прежний файл: "),
              std::string::npos);
}

TEST_F(MainWindowTest, ADirectoryInPlaceOfTheConfigurationNeverStopsTheStart) {
    // With a directory at this path there is no file to read, and none can be put in its place, so
    // both loading and saving meet the obstacle.
    std::filesystem::remove(config::CONFIG_PATH());
    std::filesystem::create_directory(config::CONFIG_PATH());
    {
        MainWindow window;
        EXPECT_EQ(status_texts(window)[0], "● сервис");
        // The new pairing code cannot be saved: said in the journal, and the
        // agent goes on.
        testing::settle_writes();
        // The journal is read only after settle_writes, because a failed save is reported when its
        // write has ended. Other lines may stand around it, so any row may hold the text.
        auto* journal = window.findChild<QListWidget*>("journal");
        ASSERT_NE(journal, nullptr);
        bool said = false;
        for (int i = 0; i < journal->count(); ++i)
            said = said || journal->item(i)->text().contains("настройки не сохранены: ");
        EXPECT_TRUE(said);
        // Nothing could be loaded, so this code was made at the start; a new one has eight
        // characters.
        EXPECT_EQ(window.cfg()["service"]["pairing"].get<std::string>().size(), 8u)
            << "the code is there for this run";
    }
    // Done after the window is gone. A directory left here would stand in the way of the next
    // test's write_config.
    std::filesystem::remove_all(config::CONFIG_PATH());
}

TEST_F(MainWindowTest, AutoconnectNeedsTheOptionAndAStoredPassword) {
    testing::write_config(R"({"artnet": {"host": "127.0.0.1"}, "app": {"autoconnect_service": true}})");
    {
        MainWindow window;
        QSignalSpy lines(window.hub(), &AppState::logLine);
        // The wait has to outlast the autoconnect delay, or silence would prove nothing; if that
        // delay grows, this has to grow with it.
        testing::spin_for(std::chrono::milliseconds(1600));
        EXPECT_EQ(lines.count(), 0) << "no password: no timer, no line";
    }
    // The credential store is out of reach here: the password stays in the
    // file, and the agent says so.
    testing::write_config(R"({"artnet": {"host": "127.0.0.1"}, "app": {"autoconnect_service": true},
        "service": {"address": "http://127.0.0.1:1", "mqtt_pass": "pw"}})");
    MainWindow window;
    // The spy is attached after construction, so lines logged by the constructor are not counted
    // and the first one seen is autoconnect's. The notice about the password is therefore looked
    // for in the daily log instead.
    QSignalSpy lines(window.hub(), &AppState::logLine);
    ASSERT_TRUE(testing::spin_until([&] { return lines.count() > 0; }, std::chrono::seconds(5)));
    EXPECT_EQ(lines.at(0).at(0).toString(),
              "автоподключение: ca.crt недоступен — подключитесь вручную");
    EXPECT_EQ(lines.at(0).at(1).toString(), "bad");
    // The attempt ends at the certificate, before an MQTT client is made.
    EXPECT_FALSE(window.link()->has_client());
    EXPECT_NE(testing::todays_log().find("bad: пароль брокера остался в agent.json"),
              std::string::npos);
}

}  // namespace
}  // namespace tavrelo
