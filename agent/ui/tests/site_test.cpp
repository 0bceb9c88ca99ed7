// The whole site in one process, through the main window's own wiring: a
// real TLS mosquitto on a free loopback port, a client playing the service,
// the simulated spectrometer, and a UDP receiver standing for the Art-Net
// node on 127.0.0.1. The credential store is out of reach, so the broker
// password comes from agent.json.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>

#include "tavrelo/config/config.hpp"
#include "tavrelo/mqtt_link/mqtt_link.hpp"
#include "tavrelo/ui/main_window.hpp"
#include "tavrelo/ui/pages/page_spectrometer.hpp"
#include "test_broker.hpp"
#include "udp_receiver.hpp"
#include "ui_test_support.hpp"

namespace tavrelo {
namespace {

using namespace std::chrono_literals;
using mqtt_testing::Message;
using mqtt_testing::ServiceClient;

const std::string kDevice = "TAV-E2E2";
const std::string kStatus = "tavrelo/agent/" + kDevice + "/status";
const std::string kEvt = "tavrelo/agent/" + kDevice + "/evt";
const std::string kCmd = "tavrelo/agent/" + kDevice + "/cmd";

// The next message on `topic` that `wanted` accepts, while the window's
// event loop keeps running.
std::optional<Record> await(ServiceClient& service, const std::string& topic,
                            const std::function<bool(const Record&)>& wanted,
                            std::chrono::milliseconds limit = 15s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (auto m = service.next(topic, 10ms)) {
            const Record r = Record::parse(m->payload, nullptr, false);
            if (!r.is_discarded() && wanted(r))
                return r;
        }
    }
    return std::nullopt;
}

auto is_online = [](const Record& r) { return record_flag(r, "online"); };

// Until a datagram for the stream's universe carries `data` at its start.
bool dmx_seen(artnet::testing::UdpReceiver& rx, const std::vector<std::uint8_t>& data) {
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (auto d = rx.receive(10ms)) {
            if (d->size() >= 18 + data.size() &&
                std::equal(data.begin(), data.end(), d->begin() + 18))
                return true;
        }
    }
    return false;
}

// The site's agent.json: automatic connection on, the broker password in
// the file (the credential store is out of reach), `artnet` as given.
void write_site_config(const std::string& address, int broker_port, const std::string& artnet) {
    testing::write_config(R"({"service": {"address": ")" + address + R"(", "mqtt_port": )" +
                          std::to_string(broker_port) +
                          R"(, "mqtt_user": "agent", "mqtt_pass": "agent-pw", "pairing": ")" +
                          kDevice + R"("}, "app": {"autoconnect_service": true}, "artnet": )" +
                          artnet + "}");
}

// Every journal line of `window` from now on, into `lines`.
void gather_journal(MainWindow& window, QStringList& lines) {
    QObject::connect(window.hub(), &AppState::logLine,
                     [&lines](const QString& text, const QString&) { lines << text; });
}

TEST(Site, ServiceDrivesTheSiteThroughTheWindowsWiring) {
    auto broker = std::make_unique<mqtt_testing::TestBroker>();
    artnet::testing::UdpReceiver rx;
    std::filesystem::create_directories(config::HOME());
    std::filesystem::copy_file(mqtt_testing::pki().ca_crt, config::HOME() / "ca.crt",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove_all(config::HOME() / "measurements");
    write_site_config("https://localhost", broker->port(),
                      R"({"host": "127.0.0.1", "port": )" + std::to_string(rx.port()) + "}");
    auto service = std::make_unique<ServiceClient>(broker->port(),
                                                   std::vector<std::string>{kStatus, kEvt});

    auto window = std::make_unique<MainWindow>();
    window->show();

    // The automatic connection, the retained online status, the heartbeat.
    const auto online = await(*service, kStatus, is_online);
    ASSERT_TRUE(online) << "automatic connection";
    EXPECT_EQ((*online)["capabilities"].dump(), R"(["measure","artnet"])");
    EXPECT_EQ((*online)["spectrometer"]["connected"], false);
    EXPECT_EQ((*online)["artnet"]["host"], "127.0.0.1");
    // Whatever follows the connection at once, then silence until the
    // heartbeat, 10 s after the last status.
    await(*service, kStatus, [](const Record&) { return false; }, 1500ms);
    const auto quiet = std::chrono::steady_clock::now();
    EXPECT_TRUE(await(*service, kStatus, is_online, 15s)) << "the heartbeat repeats it";
    EXPECT_GT(std::chrono::steady_clock::now() - quiet, 7s) << "that was the heartbeat";

    // "measure" with no spectrometer: acknowledged, then told why not.
    service->publish(kCmd, R"({"type": "measure"})");
    auto ack = await(*service, kEvt, [](const Record& r) { return r.contains("cmd"); });
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->dump(), R"({"cmd":"measure","ok":true})");
    auto why = await(*service, kEvt, [](const Record& r) { return r.contains("type"); });
    ASSERT_TRUE(why);
    EXPECT_EQ(why->dump(), R"({"type":"measure","detail":"спектрометр не подключён"})");
    EXPECT_NE(testing::todays_log().find(
                  "[info] bad: с сервера просили замер, но спектрометр не подключён\n"),
              std::string::npos);

    // The simulated device connected on its screen, then a remote measure.
    auto* spectrometer = window->findChild<PageSpectrometer*>();
    spectrometer->findChild<QPushButton*>("connect")->click();
    ASSERT_TRUE(testing::spin_until([&] { return spectrometer->spec().connected(); }));
    service->publish(kCmd, R"({"type": "measure"})");
    auto spectrum =
        await(*service, kEvt, [](const Record& r) { return record_text(r, "type") == "spectrum"; });
    ASSERT_TRUE(spectrum);
    EXPECT_EQ((*spectrum)["vals"].size(), 621u);
    EXPECT_EQ((*spectrum)["metrics"]["peak_nm"], 453.0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(config::HOME() / "measurements"),
                            std::filesystem::directory_iterator()),
              1);

    // Lighting: ignored in the local test, carried out in remote control.
    const std::string set = R"({"type": "set_levels", "channels": [
        {"universe": 100, "address": 1, "level": 0.5}, {"universe": 100, "address": 2, "level": 1}]})";
    service->publish(kCmd, set);
    auto ignored = await(*service, kEvt, [](const Record& r) { return r.contains("detail"); });
    ASSERT_TRUE(ignored);
    EXPECT_EQ(ignored->dump(),
              R"json({"type":"set_levels","detail":"игнорирована (режим локального теста)"})json");
    window->findChild<QComboBox*>("mode")->setCurrentIndex(1);
    service->publish(kCmd, set);
    EXPECT_TRUE(dmx_seen(rx, {128, 255})) << "the levels on the wire";
    service->publish(kCmd, R"({"type": "fade", "channels": [
        {"universe": 100, "address": 1, "level": 0}, {"universe": 100, "address": 2, "level": 0}],
        "duration_s": 0.2})");
    EXPECT_TRUE(dmx_seen(rx, {0, 0})) << "faded out";
    service->publish(kCmd, R"({"type": "set_levels", "channels": [
        {"universe": 100, "address": 1, "level": 1}, {"universe": 100, "address": 2, "level": 1}]})");
    ASSERT_TRUE(dmx_seen(rx, {255, 255}));
    service->publish(kCmd, R"({"type": "blackout"})");
    EXPECT_TRUE(dmx_seen(rx, {0, 0})) << "blackout";

    // The broker dies and comes back: a fresh online status.
    service.reset();
    broker->stop(SIGKILL);
    testing::spin_for(1500ms);
    broker->start();
    service = std::make_unique<ServiceClient>(broker->port(), std::vector<std::string>{kStatus});
    EXPECT_TRUE(await(*service, kStatus, is_online, 20s)) << "reconnected after SIGKILL";
    // The daily log tells the drop and the return, once each.
    ASSERT_TRUE(testing::spin_until(
        [] { return testing::todays_log().find("связь восстановлена") != std::string::npos; }));
    const std::string log = testing::todays_log();
    EXPECT_EQ(testing::count(log, "[info] bad: площадка: связь потеряна — соединение потеряно, "
                                  "восстановление…\n"),
              1u)
        << log;
    EXPECT_EQ(testing::count(log, "[info] ok: площадка: связь восстановлена — брокер: подписан " +
                                      kDevice + "\n"),
              1u)
        << log;

    // Quit through the tray: the broker publishes the last will.
    testing::tray_action(*window, "Выход")->trigger();
    window.reset();
    const auto will = await(*service, kStatus, [](const Record& r) { return !record_flag(r, "online"); });
    ASSERT_TRUE(will);
    EXPECT_EQ((*will)["device"], kDevice);
    std::filesystem::remove(config::CONFIG_PATH());
}

// A site PC that boots before its network: the broker comes up a few
// seconds after the agent, and the automatic connection keeps trying until
// it is there, saying so once, not once per attempt.
TEST(Site, AutomaticConnectionKeepsTryingUntilTheBrokerIsUp) {
    auto broker = std::make_unique<mqtt_testing::TestBroker>();
    broker->stop(SIGKILL);
    std::filesystem::create_directories(config::HOME());
    std::filesystem::remove_all(config::LOGS_DIR());
    std::filesystem::copy_file(mqtt_testing::pki().ca_crt, config::HOME() / "ca.crt",
                               std::filesystem::copy_options::overwrite_existing);
    write_site_config("https://localhost", broker->port(), R"({"host": "127.0.0.1"})");
    auto window = std::make_unique<MainWindow>();
    QStringList lines;
    gather_journal(*window, lines);

    // Four attempts or so: after 1.2 s, then 1, 2 and 4 s later.
    testing::spin_for(6500ms);
    EXPECT_FALSE(window->link()->has_client());
    const QStringList failing = lines.filter(QStringLiteral("автоподключение: "));
    ASSERT_EQ(failing.size(), 1) << lines.join(QChar('\n')).toStdString();
    EXPECT_TRUE(failing[0].startsWith("автоподключение: NetworkError: "));
    EXPECT_TRUE(failing[0].endsWith(" — агент повторяет попытки сам"));

    broker->start();
    ServiceClient service(broker->port(), std::vector<std::string>{kStatus});
    EXPECT_TRUE(await(service, kStatus, is_online, 20s)) << "connected once the broker was up";
    EXPECT_TRUE(lines.contains(QStringLiteral("автоподключение к площадке…")));
    EXPECT_EQ(lines.filter(QStringLiteral("автоподключение: ")).size(), 1);
    window.reset();
    std::filesystem::remove(config::CONFIG_PATH());
}

// A connect by hand while the automatic one is still trying wins, and the
// automatic one does not come back: once the CA is there and the broker up,
// the link stays as the operator left it.
TEST(Site, AConnectByHandStopsTheAutomaticOne) {
    mqtt_testing::TestBroker broker;
    std::filesystem::create_directories(config::HOME());
    std::filesystem::remove(config::HOME() / "ca.crt");
    write_site_config("https://127.0.0.1:1", broker.port(), R"({"host": "127.0.0.1"})");
    auto window = std::make_unique<MainWindow>();
    QStringList lines;
    gather_journal(*window, lines);
    ASSERT_TRUE(testing::spin_until(
        [&] { return lines.contains("автоподключение: ca.crt недоступен — подключитесь вручную"); }));
    emit window->hub()->linkTakenByHand();
    std::filesystem::copy_file(mqtt_testing::pki().ca_crt, config::HOME() / "ca.crt");
    testing::spin_for(4000ms);
    EXPECT_FALSE(window->link()->has_client()) << lines.join(QChar('\n')).toStdString();
    window.reset();
    std::filesystem::remove(config::HOME() / "ca.crt");
    std::filesystem::remove(config::CONFIG_PATH());
}

}  // namespace
}  // namespace tavrelo
