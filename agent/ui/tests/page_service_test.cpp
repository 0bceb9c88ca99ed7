// The Service screen offscreen, with the credential store out of reach (the
// session bus leads nowhere) and a real TLS mosquitto on a free loopback
// port for the command channel.
#include "tavrelo/ui/pages/page_service.hpp"

#include <gtest/gtest.h>

#include <QLabel>

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <algorithm>

#include "tavrelo/mqtt_link/mqtt_link.hpp"
#include "support/service_test_support.hpp"
#include "test_broker.hpp"
#include "tavrelo/testing/scratch_dir.hpp"
#include "ui_test_support.hpp"

namespace tavrelo {
namespace {

using namespace std::chrono_literals;
using testing::spin_until;
using Line = std::pair<QString, QString>;

// Each test gets its own link, hub, settings and log. Pages are made inside the test body, so they
// are gone before the members they point to.
class PageServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::write_config(testing::kLoopbackConfig);
        // A ca.crt left over from another test would let a connect skip the download, and the
        // copy_file calls below throw if the target already exists.
        std::filesystem::remove(config::HOME() / "ca.crt");
        hub.link = &link;
        // With no receiver object given, the lambda runs directly inside the emitting call. A line
        // logged during a click is therefore in `lines` when click() returns.
        QObject::connect(&hub, &AppState::logLine, [this](const QString& text, const QString& tag) {
            lines.emplace_back(text, tag);
        });
    }
    void TearDown() override { std::filesystem::remove(config::HOME() / "ca.crt"); }
    // Looks the widget up by object name and type, at any depth. Callers dereference the result
    // directly, so both have to match what the page sets.
    template <typename T>
    T* child(PageService& page, const char* name) {
        return page.findChild<T*>(QString::fromUtf8(name));
    }
    QString label(PageService& page, const char* name) { return child<QLabel>(page, name)->text(); }
    // Matches the whole text and the tag anywhere in the log, for lines whose position isn't
    // fixed; `lines.back()` serves where the line must be the latest.
    bool logged(const QString& text, const QString& tag) const {
        return std::find(lines.begin(), lines.end(), Line(text, tag)) != lines.end();
    }

    MqttLink link;
    AppState hub;
    // The page works on this very object, not on a copy: tests set values before building the page
    // and read its changes back here.
    config::Json cfg = config::DEFAULTS();
    std::vector<Line> lines;
};

TEST_F(PageServiceTest, MakesAPairingCodeOnceAndGuardsIt) {
    PageService page(&hub, cfg);
    // Read only after the page exists, because building it is what fills in the code. The checks
    // below expect "TAV-" and four more characters, 8 in all.
    const std::string code = cfg["service"]["pairing"];
    ASSERT_EQ(code.size(), 8u);
    EXPECT_EQ(code.rfind("TAV-", 0), 0u);
    EXPECT_EQ(label(page, "pairing_code").toStdString(), "код площадки (пейринга): " + code);
    EXPECT_EQ(label(page, "channel"), "канал команд: не подключён");
    EXPECT_EQ(label(page, "check_status"), "—");
    PageService again(&hub, cfg);
    EXPECT_EQ(cfg["service"]["pairing"], code) << "an existing code stays";

    // The record is handed over directly, so the connected state is tested without a broker.
    page._on_link_status(Record::parse(R"({"connected": true, "detail": "брокер: подписан X"})"));
    EXPECT_FALSE(child<QPushButton>(page, "new_code")->isEnabled());
    EXPECT_EQ(label(page, "channel"), "канал команд: подключён — брокер: подписан X");
    // Called directly because a click on the disabled button would do nothing; this reaches the
    // method's own refusal, which logs a "bad" line and keeps the code.
    page._new_pairing_code();
    EXPECT_EQ(lines.back().second, "bad");
    EXPECT_EQ(cfg["service"]["pairing"], code);
    // Back to disconnected, or the clicks on new_code below would have no effect.
    page._on_link_status(Record::parse(R"({"connected": false, "detail": "отключён"})"));

    // A new code that cannot be saved is no site's name: the old one stays.
    // (The screen's service check may answer meanwhile: its line can come
    // anywhere among these.)
    const auto said_since = [this](std::size_t from, const QString& prefix) {
        // Takes an index rather than an iterator, since `lines` may reallocate as it grows between
        // the mark and the search.
        return std::any_of(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end(),
                           [&](const auto& line) { return line.first.startsWith(prefix); });
    };
    std::size_t before = lines.size();
    {
        // The limit ends with this block, so settle_writes has to be inside it: a write still
        // pending at the closing brace could otherwise succeed.
        const tavrelo::testing::FileSizeLimit full_disk(4);
        child<QPushButton>(page, "new_code")->click();
        testing::settle_writes();
    }
    EXPECT_EQ(cfg["service"]["pairing"], code);
    EXPECT_EQ(label(page, "pairing_code").toStdString(), "код площадки (пейринга): " + code);
    EXPECT_TRUE(said_since(before, "настройки не сохранены: ")) << lines.back().first.toStdString();

    // The mark moves forward so that only lines from the second attempt count.
    before = lines.size();
    child<QPushButton>(page, "new_code")->click();
    testing::settle_writes();
    EXPECT_NE(cfg["service"]["pairing"], code);
    EXPECT_TRUE(
        said_since(before, QString::fromStdString("новый код площадки: " +
                                                  cfg["service"]["pairing"].get<std::string>())));
}

TEST_F(PageServiceTest, PairingRefusesWithoutCredentialsOrHttps) {
    PageService page(&hub, cfg);
    // No login or password has been entered yet, so the refusal is logged within the click itself
    // and needs no waiting.
    child<QPushButton>(page, "pair")->click();
    EXPECT_EQ(lines.back(), Line("для пейринга укажите логин и пароль сервиса (как для "
                                 "веб-интерфейса)",
                                 "bad"));
    child<QLineEdit>(page, "service_address")->setText("http://127.0.0.1:1");
    child<QLineEdit>(page, "service_login")->setText(" admin ");
    child<QLineEdit>(page, "service_password")->setText("   ");  // spaces count as a password
    // The spy has to exist before the click, or a signal sent early would be missed.
    QSignalSpy done(&page, &PageService::pairDone);
    child<QPushButton>(page, "pair")->click();
    EXPECT_EQ(label(page, "channel"), "пейринг…");
    EXPECT_FALSE(child<QLineEdit>(page, "service_address")->isEnabled())
        << "the result goes where it was asked for";
    ASSERT_TRUE(spin_until([&] { return done.count() == 1; }));
    EXPECT_FALSE(done.at(0).at(0).toBool());
    EXPECT_TRUE(label(page, "channel").startsWith("пейринг не удался: нужен адрес https://"));
    EXPECT_EQ(lines.back().second, "bad");
    // A failed attempt has to release what it locked, so that the operator can correct the address
    // and try again.
    EXPECT_TRUE(child<QPushButton>(page, "pair")->isEnabled());
    EXPECT_TRUE(child<QLineEdit>(page, "service_address")->isEnabled());
}

TEST_F(PageServiceTest, ACheckAlwaysEndsWithARecordAndTheButtonBack) {
    PageService page(&hub, cfg);
    QSignalSpy records(&hub, &AppState::serviceChanged);
    child<QLineEdit>(page, "service_address")->setText("lab.example");  // no scheme
    child<QPushButton>(page, "check")->click();
    EXPECT_FALSE(child<QPushButton>(page, "check")->isEnabled());
    EXPECT_EQ(label(page, "check_mqtt"), "проверяю…");
    // An ASSERT, because records.at(0) below needs the record to be there.
    ASSERT_TRUE(spin_until([&] { return records.count() == 1; }, 20s));
    EXPECT_TRUE(child<QPushButton>(page, "check")->isEnabled());
    EXPECT_EQ(label(page, "check_mqtt"), "недоступен/не проверялся");
    const Record record = records.at(0).at(0).value<Record>();
    EXPECT_EQ(record["connected"], false);
    EXPECT_EQ(record["address"], "lab.example");
    // A failed check still yields a record with the address, but leaves the user key out instead
    // of giving it an empty value.
    EXPECT_FALSE(record.contains("user"));
    EXPECT_EQ(lines.back().second, "bad");
    EXPECT_TRUE(lines.back().first.startsWith("сервис: страница статуса: "));
}

TEST_F(PageServiceTest, WithoutACaFileNothingConnects) {
    PageService page(&hub, cfg);
    QSignalSpy finished(&page, &PageService::connectFinished);
    child<QLineEdit>(page, "service_address")->setText("http://127.0.0.1:1");
    child<QPushButton>(page, "connect_link")->click();
    ASSERT_TRUE(spin_until([&] { return finished.count() == 1; }));
    EXPECT_EQ(label(page, "channel"), "ca.crt не скачался — сервис доступен?");
    EXPECT_TRUE(child<QPushButton>(page, "new_code")->isEnabled()) << "the attempt has ended";
    EXPECT_TRUE(logged("не удалось получить ca.crt с http://127.0.0.1:1", "bad"));
    // The flow stopped at the CA download, before the link was given a client.
    EXPECT_FALSE(link.has_client());
}

// The cached CA means no download; the connect step runs on a worker and
// the broker's answer reaches the label through the link's records.
TEST_F(PageServiceTest, ConnectsToARealBrokerAndDisconnects) {
    mqtt_testing::TestBroker broker;
    std::filesystem::copy_file(mqtt_testing::pki().ca_crt, config::HOME() / "ca.crt");
    // The broker listens on a free port chosen at run time, so the port goes into the settings
    // before the page is built.
    cfg["service"]["mqtt_port"] = broker.port();
    PageService page(&hub, cfg);
    const QString code = QString::fromStdString(cfg["service"]["pairing"].get<std::string>());
    child<QLineEdit>(page, "service_address")->setText("https://localhost:1");  // port: HTTPS only
    child<QLineEdit>(page, "mqtt_user")->setText(QString::fromUtf8(mqtt_testing::kAgentUser));
    child<QLineEdit>(page, "mqtt_pass")->setText(QString::fromUtf8(mqtt_testing::kAgentPassword));
    QSignalSpy finished(&page, &PageService::connectFinished);
    child<QPushButton>(page, "connect_link")->click();
    // Checked right after the click, before the event loop runs again, so the button must be
    // disabled within the click itself.
    EXPECT_FALSE(child<QPushButton>(page, "new_code")->isEnabled())
        << "no new code under a connect that still uses the old one";
    // The dash matters: the initial "канал команд: не подключён" also contains "подключён", but no
    // dash after it.
    ASSERT_TRUE(spin_until([&] { return label(page, "channel").contains("подключён —"); }, 20s))
        << label(page, "channel").toStdString() << " / " << lines.back().first.toStdString();
    EXPECT_EQ(label(page, "channel"), "канал команд: подключён — брокер: подписан " + code);
    EXPECT_FALSE(child<QPushButton>(page, "new_code")->isEnabled());
    // Connecting also carries the typed address and broker user over into the settings.
    EXPECT_EQ(cfg["service"]["address"], "https://localhost:1");
    EXPECT_EQ(cfg["service"]["mqtt_user"], mqtt_testing::kAgentUser);
    // Said once the save is done, which may come after the broker's answer.
    EXPECT_TRUE(
        spin_until([&] { return logged(PageService::password_not_stored_text(), "bad"); }, 10s))
        << "the store is out of reach: the screen says so";

    child<QPushButton>(page, "unlink")->click();
    EXPECT_EQ(label(page, "channel"), "канал команд: отключён");

    // The broker's answer can reach the label before the worker hands the
    // connect step back, and until then the buttons stay disabled (a click
    // on them does nothing): wait for the step to end, as an operator waits
    // for the button.
    ASSERT_TRUE(spin_until([&] { return finished.count() == 1; }, 20s));
    // An ASSERT, since the second connect below depends on this click taking effect.
    ASSERT_TRUE(child<QPushButton>(page, "connect_link")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(page, "new_code")->isEnabled());

    // A refusal is shown as one (the broker then closes the connection,
    // and the label moves on to the reconnection). The label changes only
    // with the link's records, so reading it at each one sees every text
    // it shows.
    QStringList shown;
    // Connected after the page was built. Qt calls slots in the order of connection, so a slot the
    // page attached to this signal earlier has already set the label.
    QObject::connect(&link, &MqttLink::statusChanged,
                     [&](const Record&) { shown << label(page, "channel"); });
    // Only the password changes; the user, the port and the CA are those that just worked, so the
    // refusal can come only from the password.
    child<QLineEdit>(page, "mqtt_pass")->setText("wrong");
    child<QPushButton>(page, "connect_link")->click();
    // On a QStringList, contains() compares whole entries, so one of the recorded labels must
    // equal this text exactly.
    ASSERT_TRUE(spin_until([&] { return shown.contains("канал команд: брокер отказал (rc=5)"); },
                           20s))
        << shown.join(" | ").toStdString();
}

// Pairing against the HTTPS service emulator; the broker it names is a
// port where nothing listens, so the connect that follows fails and says
// where to look.
class PairingFlow : public PageServiceTest {
  protected:
    // Runs once for the suite. The directory comes first, as the certificates are written into it
    // and the emulator is given both. All tests here share the one emulator, and make_page does
    // not reset its scenario.
    static void SetUpTestSuite() {
        dir_ = std::make_unique<tavrelo::testing::TempDir>("tavrelo-ui-svc");
        pki_ = tavrelo::testing::make_test_pki(dir_->path() / "pki");
        emulator_ =
            std::make_unique<tavrelo::testing::ServiceEmulator>(pki_, "server", dir_->path());
    }
    // The emulator goes first, because it was given the directory that is removed next.
    static void TearDownTestSuite() {
        emulator_.reset();
        dir_.reset();
    }
    std::unique_ptr<PageService> make_page() {
        auto page = std::make_unique<PageService>(&hub, cfg);
        // Makes the page accept the emulator's certificate, which is issued by the test CA. This
        // is separate from ca.crt, which is for the broker.
        page->set_trust(TlsTrust{pki_.ca()});
        child<QLineEdit>(*page, "service_address")->setText(QString::fromStdString(emulator_->base_url()));
        // The spaces are deliberate: a later test expects the stored login to be "lab".
        child<QLineEdit>(*page, "service_login")->setText(" lab ");
        child<QLineEdit>(*page, "service_password")->setText("secret");
        return page;
    }
    bool pair(PageService& page) {
        QSignalSpy done(&page, &PageService::pairDone);
        child<QPushButton>(page, "pair")->click();
        // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
        // After a timeout the isEmpty() check below makes the result false instead of reading a
        // missing signal.
        EXPECT_TRUE(spin_until([&] { return done.count() == 1; }, 20s));
        return !done.isEmpty() && done.at(0).at(0).toBool();
    }

    static inline std::unique_ptr<tavrelo::testing::TempDir> dir_;
    static inline tavrelo::testing::TestPki pki_;
    static inline std::unique_ptr<tavrelo::testing::ServiceEmulator> emulator_;
};

// Broker credentials that would be gone after a restart make no paired
// site: a failed save stops the pairing there, without "пейринг OK" and
// without a connect.
TEST_F(PairingFlow, AFailedSaveStopsThePairingThere) {
    auto page = make_page();
    bool paired = true;
    {
        // Covers the whole attempt, as pair() returns only after pairDone or the timeout.
        const tavrelo::testing::FileSizeLimit full_disk(4);
        paired = pair(*page);
    }
    EXPECT_FALSE(paired);
    // A timeout would also make pair() return false; this text shows that the save was the cause.
    EXPECT_EQ(label(*page, "channel"), "пейринг не удался: настройки не сохранены (см. журнал)");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const Line& l) {
        return l.first.startsWith("настройки не сохранены: ") && l.second == "bad";
    }));
    EXPECT_FALSE(std::any_of(lines.begin(), lines.end(),
                             [](const Line& l) { return l.first.startsWith("пейринг OK"); }));
    EXPECT_FALSE(link.has_client());
}

TEST_F(PairingFlow, StoresTheCredentialsThenConnectsAndPointsToTheJournal) {
    const int closed = mqtt_testing::free_port();
    // Set before pairing: "ca" lets the download succeed, and "pair" returns device 17 with the
    // broker's user, password and port. The connect can then fail only at the closed port.
    emulator_->set_scenario({{"ca", {{"file", pki_.ca().string()}}},
                             {"pair", {{"body", {{"ok", true}, {"data", {{"device_id", 17},
                                 {"broker", {{"user", "site-17"}, {"password", "broker-pw"},
                                             {"port", closed}}}}}}}}}});
    auto page = make_page();
    // Made before pairing, because the connect starts by itself afterwards and its signal could
    // come before a later spy.
    QSignalSpy finished(page.get(), &PageService::connectFinished);
    ASSERT_TRUE(pair(*page));
    EXPECT_TRUE(logged("пейринг OK: устройство 17 приписано, реквизиты брокера получены", "ok"));
    EXPECT_EQ(cfg["service"]["login"], "lab");
    EXPECT_EQ(cfg["service"]["mqtt_user"], "site-17");
    EXPECT_EQ(cfg["service"]["mqtt_port"], closed);
    EXPECT_EQ(child<QLineEdit>(*page, "mqtt_pass")->text(), "broker-pw");
    ASSERT_TRUE(spin_until([&] { return finished.count() == 1; }, 20s));
    ASSERT_TRUE(spin_until([&] { return label(*page, "channel").contains("см. журнал"); }, 20s))
        << label(*page, "channel").toStdString();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const Line& l) {
        // The prefix is 30 characters long, so a size above 32 requires at least three characters
        // of actual reason after it.
        return l.first.startsWith("канал команд: не подключился: ") && l.second == "bad" &&
               l.first.size() > 32;
    })) << "the journal says why";
    // SetUp removed the file, so it can only have come from this download, and the failed connect
    // did not delete it.
    EXPECT_TRUE(std::filesystem::exists(config::HOME() / "ca.crt")) << "downloaded once, kept";
    for (const Line& l : lines)
        EXPECT_FALSE(l.first.contains("broker-pw") || l.first.contains("secret")) << "no secret logged";
}

// The broker's CA was rotated while the agent was away: the cached file
// fails, the screen's connect fetches the CA once more from the service and
// joins with it.
TEST_F(PairingFlow, AStaleCachedCaIsRenewedFromTheServiceOnConnect) {
    mqtt_testing::TestBroker broker;
    // A CA that did not issue this broker's certificate, so the first TLS handshake must fail.
    std::filesystem::copy_file(mqtt_testing::pki().other_ca_crt, config::HOME() / "ca.crt");
    // The service hands out the right CA. The page trusts the service through set_trust, so the
    // stale ca.crt does not get in the way of fetching it.
    emulator_->set_scenario({{"ca", {{"file", mqtt_testing::pki().ca_crt}}}});
    cfg["service"]["mqtt_port"] = broker.port();
    auto page = make_page();
    child<QLineEdit>(*page, "mqtt_user")->setText(QString::fromUtf8(mqtt_testing::kAgentUser));
    child<QLineEdit>(*page, "mqtt_pass")->setText(QString::fromUtf8(mqtt_testing::kAgentPassword));
    child<QPushButton>(*page, "connect_link")->click();
    ASSERT_TRUE(spin_until([&] { return label(*page, "channel").contains("подключён —"); }, 20s))
        << label(*page, "channel").toStdString();
    // The file on disk must have been replaced, not just the CA used for this connection;
    // otherwise the next start would meet the stale one again.
    EXPECT_EQ(tavrelo::testing::slurp(config::HOME() / "ca.crt"),
              tavrelo::testing::slurp(mqtt_testing::pki().ca_crt));
    // The link belongs to the fixture and outlives the local broker, so the connection is ended
    // while the broker still runs.
    child<QPushButton>(*page, "unlink")->click();
}

TEST_F(PairingFlow, RefusalsAndRepliesWithoutCredentialsStoreNothing) {
    // Three ways to fail: the service expects "other" while make_page types "secret"; the reply
    // says ok for device 3 but names no broker; the service answers with code 500.
    const struct {
        tavrelo::json::Json scenario;
        const char* error;
    } cases[] = {
        {{{"pair", {{"password", "other"}}}}, "пейринг не удался: логин/пароль не подошли"},
        {{{"pair", {{"body", {{"ok", true}, {"data", {{"device_id", 3}}}}}}}},
         "пейринг не удался: сервис не прислал реквизиты брокера"},
        {{{"pair", {{"code", 500}}}}, "пейринг не удался: HTTP 500"},
    };
    for (const auto& c : cases) {
        emulator_->set_scenario(c.scenario);
        // Fresh settings for each case, set before the page is built, so that nothing from the
        // previous case can hide or fake a stored value.
        cfg = config::DEFAULTS();
        auto page = make_page();
        EXPECT_FALSE(pair(*page));
        EXPECT_EQ(label(*page, "channel"), c.error);
        EXPECT_EQ(lines.back(), Line(c.error, "bad"));
        // "agent-1" is the value from DEFAULTS(), so finding it here means that the failed pairing
        // left the broker user alone.
        EXPECT_EQ(cfg["service"]["mqtt_user"], "agent-1") << c.error;
        EXPECT_EQ(cfg["service"]["mqtt_pass"], "") << c.error;
    }
}

}  // namespace
}  // namespace tavrelo
