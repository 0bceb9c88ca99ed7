// The Art-Net tester offscreen against a real UDP receiver on 127.0.0.1
// (never the default broadcast address), with the fader on a hand-driven
// clock and the stream's ticks and the view's refresh called directly; one
// test lets the stream's own thread run.
#include "tavrelo/ui/pages/page_artnet.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QSpinBox>
#include <QTreeWidget>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "artnet/discovery.hpp"
#include "artnet_tester/channel_table.hpp"
#include "netns_guard.hpp"
#include "tavrelo/artnet_out/node_listener.hpp"
#include "udp_peer.hpp"
#include "udp_receiver.hpp"
#include "ui_test_support.hpp"

namespace tavrelo {
namespace {

using namespace std::chrono_literals;
using artnet::testing::Datagram;
using Line = std::pair<QString, QString>;

// The fields of an ArtDmx datagram that the screen decides.
struct Dmx {
    // Stays -1 for a datagram that is not ArtDmx, which no real universe can equal.
    int universe = -1;
    std::vector<int> data;
};

// Anything shorter than the 18-byte header, without the "Art-Net" id or with another opcode comes
// back as the default Dmx: universe -1 and no data. The opcode 0x5000 travels low byte first, so
// byte 8 is 0x00 and byte 9 is 0x50.
Dmx decode(const Datagram& d) {
    Dmx dmx;
    if (d.size() < 18 || std::string(d.begin(), d.begin() + 7) != "Art-Net" || d[8] != 0x00 ||
        d[9] != 0x50)
        return dmx;
    // Universe 300 arrives as 44 and 1, and 44 | (1 << 8) is 300 again.
    dmx.universe = d[14] | (d[15] << 8);                   // SubUni, then Net
    // The length has its high byte first, unlike the universe: a full frame has 2 and 0 here, and
    // 2 << 8 is 512.
    const std::size_t length = (d[16] << 8) | d[17];        // big-endian
    dmx.data.assign(d.begin() + 18, d.begin() + 18 + static_cast<std::ptrdiff_t>(length));
    return dmx;
}

// Collects what the page does on three sides: datagrams at rx, journal lines with their tags, and
// the state records. The tests compare these rather than the page's insides, and often by exact
// count, so an added line or packet in the page shows up here.
class PageArtNetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        cfg["artnet"]["host"] = "127.0.0.1";
        cfg["artnet"]["port"] = rx.port();
        QObject::connect(&hub, &AppState::logLine, [this](const QString& text, const QString& tag) {
            lines.emplace_back(text, tag);
        });
        QObject::connect(&hub, &AppState::artnetChanged,
                         [this](const Record& r) { records.push_back(r); });
    }
    // The event loop gets no turn here. A test that needs what the page leaves for its first turn,
    // such as the lines about bad channels, turns the loop itself.
    std::unique_ptr<PageArtNet> make_page() {
        auto page = std::make_unique<PageArtNet>(&hub, cfg, nullptr, StreamPacing::ByHand);
        // Fades take their time from now, so they move only when a test moves it, and a fade
        // halfway is an exact value.
        page->set_clock([this] { return now; });
        return page;
    }
    template <typename T>
    T* child(PageArtNet& page, const QString& name) {
        return page.findChild<T*>(name);
    }
    ChannelTable* table(PageArtNet& page) { return child<ChannelTable>(page, "channels"); }
    // A row's slider position as the table shows it; -1 for a row it lacks.
    int slider(PageArtNet& page, int row) {
        ChannelTable* t = table(page);
        return row < t->rows() ? t->position(row) : -1;
    }
    // The operator's move of a row's slider.
    void move_slider(PageArtNet& page, int row, int position) {
        table(page)->move_level(row, position);
    }
    QString percent(PageArtNet& page, int row) {
        return table(page)->text(row, ChannelTable::Percent);
    }
    // False for a name the table does not have as well as for a disabled cell, so it says nothing
    // about whether the row exists.
    bool cell_enabled(PageArtNet& page, const QString& name) {
        const QModelIndex cell = table(page)->find(name);
        return cell.isValid() && (cell.flags() & Qt::ItemIsEnabled);
    }
    // Empties the socket, so each call gives only what came since the last one. Datagrams that are
    // not ArtDmx are kept with universe -1 and still count in size().
    std::vector<Dmx> received() {
        std::vector<Dmx> out;
        for (const Datagram& d : rx.receive_all(50ms))
            out.push_back(decode(d));
        return out;
    }
    // Index 1 is the mode that accepts the service's commands. The journal is emptied afterwards,
    // so a test starts from no lines whatever the switch wrote.
    void remote_mode(PageArtNet& page) {
        child<QComboBox>(page, QStringLiteral("mode"))->setCurrentIndex(1);
        lines.clear();
    }

    artnet::testing::UdpReceiver rx;
    AppState hub;
    config::Json cfg = config::DEFAULTS();
    std::vector<Line> lines;
    std::vector<Record> records;
    std::chrono::steady_clock::time_point now{std::chrono::seconds(1000)};
};

TEST_F(PageArtNetTest, StartsWithTheConfiguredChannelsAndStreamsThem) {
    auto page = make_page();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(slider(*page, i), 0);
        EXPECT_EQ(percent(*page, i), "0%");
        EXPECT_EQ(table(*page)->address(i), i + 1);
    }
    EXPECT_EQ(table(*page)->text(3, ChannelTable::Name), "Тёплый белый 2700");
    EXPECT_EQ(child<QComboBox>(*page, "mode")->currentIndex(), 0);
    // One record from the construction alone, before any packet. The comparison below is on the
    // dumped text, so a new key or another key order changes it.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].dump(), R"({"running":true,"mode":"локальный тест","packets":0,)"
                                 R"("flow":"поток 40 Гц в фоне","hz":40,"protocol":"artnet"})");
    EXPECT_TRUE(lines.empty());

    page->_tick();
    const auto packets = received();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].universe, 100);
    EXPECT_EQ(packets[0].data, (std::vector<int>{0, 0, 0, 0})) << "channels 1-4 are slots 0-3";
    EXPECT_EQ(child<QLabel>(*page, "packets")->text(), "пакетов: 1");
    EXPECT_EQ(page->artnet_snapshot().dump(),
              R"({"host":"127.0.0.1","universe":100,"stream":true,"hz":40,"packets":1,)"
              R"("mode":"локальный тест","protocol":"artnet"})");
}

TEST_F(PageArtNetTest, AnOperatorMoveSendsAtOnceAndAFadeWaitsForTheStream) {
    auto page = make_page();
    move_slider(*page, 0, 128);
    // 128 of 255 is 0.502, shown as 50%; the level keeps the exact fraction.
    EXPECT_EQ(percent(*page, 0), "50%");
    EXPECT_DOUBLE_EQ(page->levels()[0], 128.0 / 255.0);
    auto packets = received();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].data[0], 128);

    move_slider(*page, 1, 255);
    received();
    // Only the stream's ticks carry a fade forward, so with the box off _tick() neither sends nor
    // moves the levels.
    child<QCheckBox>(*page, "stream")->setChecked(false);
    page->_fade();
    EXPECT_EQ(lines.back(), Line("фейд 3 с к уровням слайдеров", "ok"));
    now += 1500ms;
    page->_tick();
    EXPECT_TRUE(received().empty()) << "the stream is off: the fade waits";
    EXPECT_EQ(slider(*page, 1), 255);
    child<QCheckBox>(*page, "stream")->setChecked(true);
    // The clock ran on while the stream was off, so the first tick after it lands 1.5 s into the
    // fade and not at its start.
    page->_tick();
    packets = received();
    ASSERT_EQ(packets.size(), 1u);
    // Half of full is 127.5: the wire gets 128, while the slider below shows 127. The two
    // conversions differ by one here, so one cannot be used to check the other.
    EXPECT_EQ(packets[0].data[1], 128) << "half of the 3 s fade to full";
    EXPECT_EQ(slider(*page, 1), 127);
    // 3.5 s in all, past the end of the 3 s: the level must stop at full and the fade must be
    // over.
    now += 2s;
    page->_tick();
    EXPECT_FALSE(page->fading());
    EXPECT_EQ(received().back().data[1], 255);
}

// A configured channel no packet can carry is said once at start, marked
// on its row, and never mistaken for the nearest channel its spin box shows.
TEST_F(PageArtNetTest, ChannelsOutsideTheRangesAreSaidAndMarkedNotSent) {
    // Each of the first two channels breaks one limit only, the address 600 over 512 and the
    // universe 40000 over 32767; the third is sound and must go on working beside them.
    cfg["artnet"]["channels"] = config::Json::parse(R"([
        {"name": "Слишком далеко", "universe": 100, "address": 600},
        {"name": "<b>Чужой</b>", "universe": 40000, "address": 1},
        {"name": "Красный", "universe": 100, "address": 2}])");
    auto page = make_page();
    // The lines about bad channels come with the first turn of the event loop, so without this
    // turn there would be nothing to compare.
    QCoreApplication::processEvents();
    const std::vector<Line> expected{
        {"канал 1 «Слишком далеко» (universe 100, адрес 600) вне диапазона (universe 0–32767, "
         "адрес 1–512) — не отправляется",
         "bad"},
        {"канал 2 «<b>Чужой</b>» (universe 40000, адрес 1) вне диапазона (universe 0–32767, "
         "адрес 1–512) — не отправляется",
         "bad"}};
    std::vector<Line> said;
    for (const Line& line : lines)
        if (line.second == "bad")
            said.push_back(line);
    EXPECT_EQ(said, expected);
    for (int row : {0, 1}) {
        // Both cells are disabled, so the operator can neither raise the level nor edit the
        // address of such a row.
        EXPECT_FALSE(cell_enabled(*page, QStringLiteral("channel_%1_slider").arg(row))) << row;
        EXPECT_FALSE(cell_enabled(*page, QStringLiteral("channel_%1_address").arg(row))) << row;
    }
    EXPECT_TRUE(cell_enabled(*page, "channel_2_slider"));
    int marks = 0;
    for (int row = 0; row < table(*page)->rows(); ++row)
        marks += table(*page)->text(row, ChannelTable::Universe).endsWith(" не отправляется");
    EXPECT_EQ(marks, 2);
    move_slider(*page, 0, 255);
    EXPECT_EQ(slider(*page, 0), 0) << "a row that is not sent does not move";

    move_slider(*page, 2, ChannelTable::kMaxPosition);
    page->_send_current();
    const auto packets = received();
    ASSERT_FALSE(packets.empty());
    for (const Dmx& packet : packets) {
        EXPECT_EQ(packet.universe, 100);
        ASSERT_GE(packet.data.size(), 2u);
        // Slot 0 is address 1. Were 600 replaced by the nearest value a spin box can show, or the
        // universe by another, a level could turn up on a channel nobody configured.
        EXPECT_EQ(packet.data[0], 0) << "nothing for address 1 of a row meant for 600";
    }
    EXPECT_EQ(packets.back().data[1], 255);
}

// The service was told "ok" already: a command whose send then fails, or a
// fade that cannot advance, comes back as an outcome for a typed event.
TEST_F(PageArtNetTest, AnAcceptedCommandThatCannotBeCarriedOutSaysWhy) {
    // Both commands are well formed, so whatever goes wrong below comes from the page's state and
    // not from the checks on the command.
    const char* const set = R"({"type": "set_levels", "channels": [
        {"universe": 100, "address": 1, "level": 0.5}]})";
    const char* const fade = R"({"type": "fade", "duration_s": 1, "channels": [
        {"universe": 100, "address": 1, "level": 1}]})";
    auto page = make_page();
    remote_mode(*page);

    child<QCheckBox>(*page, "stream")->setChecked(false);
    // The fade is accepted, but with the stream off nothing advances it, so the outcome is Waiting
    // with the reason, not Failed. With the box ticked again the same command is Done, which means
    // started and not finished.
    RemoteOutcome outcome = page->_on_remote_command(Record::parse(fade));
    EXPECT_EQ(outcome.kind, RemoteOutcome::Kind::Waiting);
    EXPECT_EQ(outcome.detail, "ждёт: фейд идёт только с потоком 40 Гц, а поток выключен");
    child<QCheckBox>(*page, "stream")->setChecked(true);
    EXPECT_EQ(page->_on_remote_command(Record::parse(fade)).kind, RemoteOutcome::Kind::Done);

    // No part of an IPv4 address goes above 255, so every send to this one fails. The two commands
    // below send while they are carried out, which is why their outcome can already carry the
    // failure.
    child<QLineEdit>(*page, "node_host")->setText(QStringLiteral("256.256.256.256"));
    for (const char* command : {set, R"({"type": "blackout"})"}) {
        outcome = page->_on_remote_command(Record::parse(command));
        EXPECT_EQ(outcome.kind, RemoteOutcome::Kind::Failed) << command;
        EXPECT_TRUE(outcome.detail.startsWith("Art-Net: отправка не удалась ("))
            << outcome.detail.toStdString();
    }
}

TEST_F(PageArtNetTest, SendFailuresSpeakOnceUntilATestSucceeds) {
    auto page = make_page();
    child<QLineEdit>(*page, "node_host")->setText(QStringLiteral("256.256.256.256"));
    // The first failure does two things: it writes one line and it unticks the stream, so that the
    // ticks do not go on failing.
    child<QPushButton>(*page, "send_all")->click();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].second, "bad");
    EXPECT_TRUE(lines[0].first.startsWith("Art-Net: отправка не удалась (")) << lines[0].first.toStdString();
    EXPECT_TRUE(lines[0].first.endsWith(") — проверьте адрес узла/сеть; поток приостановлен"));
    EXPECT_FALSE(child<QCheckBox>(*page, "stream")->isChecked());
    child<QPushButton>(*page, "send_all")->click();
    EXPECT_EQ(lines.size(), 1u) << "later failures are silent";
    page->_blackout();
    // Two lines more: the failed send and the blackout itself. The lights may still be on, so this
    // failure is said even while others are kept quiet.
    EXPECT_EQ(lines.size(), 3u) << "but a blackout that failed always says so";
    EXPECT_EQ(lines[1].second, "bad");
    EXPECT_EQ(lines[2], Line("BLACKOUT: все каналы погашены (локально)", "cmd"));

    // The spaces around the address are part of the check: the result line and the packet both
    // show it trimmed.
    child<QLineEdit>(*page, "node_host")->setText(QStringLiteral(" 127.0.0.1 "));
    child<QPushButton>(*page, "test")->click();
    // 26 bytes are the 18 of the ArtDmx header and 8 slots; 50% goes out as 128.
    EXPECT_EQ(child<QLabel>(*page, "test_result")->text(),
              QStringLiteral("тест-пакет 26 байт отправлен → 127.0.0.1:%1 (universe 100, 8 адресов "
                             "на 50%). Если узел Art-Net отвечает/свет мигнул — связь есть.")
                  .arg(rx.port()));
    EXPECT_EQ(lines.back(), Line("тест Art-Net отправлен", "ok"));
    // A send that works clears the error but does not resume the stream; that is left to the
    // operator.
    EXPECT_FALSE(child<QCheckBox>(*page, "stream")->isChecked()) << "not switched back on";
    const auto packets = received();
    // The failed sends never reached the receiver, so the test packet is the only one waiting.
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].data, (std::vector<int>{128, 128, 128, 128, 128, 128, 128, 128}));
    child<QLineEdit>(*page, "node_host")->setText(QStringLiteral("256.256.256.256"));
    child<QPushButton>(*page, "send_all")->click();
    EXPECT_EQ(lines.back().second, "bad") << "the flag was cleared: the next failure speaks";
}

TEST_F(PageArtNetTest, RemoteCommandsOnlyInRemoteModeAndOnlyWhenSound) {
    auto page = make_page();
    // Level 1.5 is above full. It is accepted and the journal repeats it as it came, but the table
    // shows 100% and the wire carries 255.
    const Record set = Record::parse(R"({"type": "set_levels", "channels": [
        {"universe": 100, "address": 1, "level": 0.5}, {"universe": 100, "address": 2, "level": 1},
        {"universe": 100, "address": 3, "level": 0}, {"universe": 100, "address": 4, "level": 1.5}]})");
    // The page is still in local mode, so even a sound command sends nothing, and the journal says
    // why.
    RemoteOutcome outcome = page->_on_remote_command(set);
    EXPECT_EQ(outcome.kind, RemoteOutcome::Kind::Ignored);
    EXPECT_EQ(outcome.detail, "игнорирована (режим локального теста)");
    EXPECT_EQ(lines.back(),
              Line("команда с сервера «set_levels» игнорирована (режим локального теста)", "info"));
    EXPECT_TRUE(received().empty());

    remote_mode(*page);
    // Counts the resets of the table's model. A reset would throw away an operator's selection or
    // open editor, so repeated commands for the same channels must not cause one.
    QSignalSpy rebuilt(table(*page)->model(), &QAbstractItemModel::modelReset);
    outcome = page->_on_remote_command(set);
    EXPECT_EQ(outcome.kind, RemoteOutcome::Kind::Done);
    EXPECT_EQ(lines.back(), Line("с сервера: set_levels [0.5, 1.0, 0.0, 1.5]", "cmd"));
    const std::size_t said = lines.size();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(page->_on_remote_command(set).kind, RemoteOutcome::Kind::Done);
    EXPECT_EQ(lines.size(), said) << "a burst is one line, its rest counted for later";
    // Commands change the levels at once, but the table is brought up to date by the refresh,
    // which the test has to call itself.
    page->_refresh_view();
    EXPECT_EQ(rebuilt.count(), 0) << "same pairs: the rows stay";
    EXPECT_EQ(percent(*page, 3), "100%");
    auto packets = received();
    // The burst spares only the journal: each of the four commands has its own packet.
    ASSERT_EQ(packets.size(), 4u);
    EXPECT_EQ(packets[0].data, (std::vector<int>{128, 255, 0, 255}));

    // The reason counts channels from 1 and names the field at fault with its range. The same text
    // has to appear in the outcome and at the end of the journal line.
    const struct {
        const char* command;
        const char* reason;
    } hostile[] = {
        {R"({"type": "set_levels", "channels": [{"universe": 0, "address": 70000}]})",
         "канал 1: address вне 1..512"},
        {R"({"type": "set_levels", "channels": [{"universe": -1, "address": 1}]})",
         "канал 1: universe вне 0..32767"},
        {R"({"type": "fade", "channels": "x"})", "channels не список"},
    };
    for (const auto& h : hostile) {
        outcome = page->_on_remote_command(Record::parse(h.command));
        EXPECT_EQ(outcome.kind, RemoteOutcome::Kind::Rejected) << h.command;
        EXPECT_EQ(outcome.detail, h.reason);
        EXPECT_EQ(lines.back().second, "bad");
        EXPECT_TRUE(lines.back().first.endsWith(QStringLiteral("отклонена: ") + h.reason));
    }
    EXPECT_TRUE(received().empty()) << "nothing is sent for a refused command";
    EXPECT_EQ(rebuilt.count(), 0) << "nor is anything rebuilt";

    const std::size_t before = lines.size();
    // An empty list is not an error, unlike channels that are no list at all, which the last case
    // above rejects.
    page->_on_remote_command(Record::parse(R"({"type": "fade", "channels": []})"));
    EXPECT_EQ(lines.size(), before) << "no channels: nothing, silently";

    page->_on_remote_command(Record::parse(R"({"type": "blackout"})"));
    // A remote blackout writes two lines in a fixed order: the one every blackout writes, then the
    // one that says it came from the service.
    EXPECT_EQ(lines[lines.size() - 2], Line("BLACKOUT: все каналы погашены (локально)", "cmd"));
    EXPECT_EQ(lines.back(), Line("с сервера: BLACKOUT", "cmd"));
}

// Commands taken on the link's thread: on the wire before the screen has
// had a turn, and the screen catches up afterwards with the same rows,
// journal lines and reports as for a command it carried out itself.
TEST_F(PageArtNetTest, CommandsTakenOnTheLinksThreadReachTheScreenAfterwards) {
    auto page = make_page();
    remote_mode(*page);
    std::vector<std::pair<QString, QString>> reports;
    QObject::connect(
        page.get(), &PageArtNet::remoteReport,
        [&](const QString& type, const QString& detail) { reports.emplace_back(type, detail); });
    // The join makes sure take() has returned before the test goes on, and the event loop gets no
    // turn in between. So what is seen right after this call was done on the other thread, and
    // what needs a turn of the loop is still to come.
    auto take_elsewhere = [&](const char* command) {
        bool taken = false;
        std::thread link([&] { taken = page->remote_lighting().take(Record::parse(command)); });
        link.join();
        return taken;
    };

    ASSERT_TRUE(take_elsewhere(R"({"type": "set_levels", "channels": [
        {"universe": 100, "address": 2, "level": 1}, {"universe": 7, "address": 10, "level": 0.5,
         "name": "Новый"}]})"));
    auto packets = received();
    ASSERT_EQ(packets.size(), 2u) << "on the wire with no turn of the event loop";
    // The command names universe 100 first, but packets go out in ascending order of universe, so
    // 7 leads.
    EXPECT_EQ(packets[0].universe, 7);
    // The journal belongs to the screen and is written on a later turn of the loop, although both
    // packets are already out.
    EXPECT_TRUE(lines.empty());
    ASSERT_TRUE(testing::spin_until([&] { return !lines.empty(); }));
    EXPECT_EQ(lines.back(), Line("с сервера: set_levels [1.0, 0.5]", "cmd"));
    page->_refresh_view();
    // A channel that comes without a name is shown as its universe and address, here 100 and 2.
    EXPECT_EQ(table(*page)->text(0, ChannelTable::Name), "U100.2");
    EXPECT_EQ(table(*page)->text(1, ChannelTable::Name), "Новый");
    EXPECT_EQ(percent(*page, 1), "50%");
    EXPECT_EQ(page->artnet_snapshot()["packets"], 2);

    child<QCheckBox>(*page, "stream")->setChecked(false);
    // take() answers true although the stream is off. By then the answer has been given, so the
    // reason for the wait comes later through remoteReport.
    ASSERT_TRUE(take_elsewhere(R"({"type": "fade", "channels": [
        {"universe": 100, "address": 2, "level": 0}, {"universe": 7, "address": 10, "level": 0}]})"));
    ASSERT_TRUE(testing::spin_until([&] { return !reports.empty(); }));
    EXPECT_EQ(reports.back(), std::pair(QStringLiteral("fade"),
                                        QStringLiteral("ждёт: фейд идёт только с потоком 40 Гц, а "
                                                       "поток выключен")));

    lines.clear();
    ASSERT_TRUE(take_elsewhere(R"({"type": "blackout"})"));
    // Two levels, because the mapping of the first command is still in force. They are dark before
    // the event loop has had a turn.
    EXPECT_EQ(page->levels(), (std::vector<double>{0.0, 0.0}));
    ASSERT_TRUE(testing::spin_until([&] { return lines.size() >= 2; }));
    EXPECT_EQ(lines[0], Line("BLACKOUT: все каналы погашены (локально)", "cmd"));
    EXPECT_EQ(lines[1], Line("с сервера: BLACKOUT", "cmd"));

    // A send that fails: the journal says so once, the stream pauses, and
    // the service hears it as for a command carried out on the screen.
    page->stream().set_destination("256.256.256.256", rx.port());
    lines.clear();
    ASSERT_TRUE(take_elsewhere(
        R"({"type": "set_levels", "channels": [{"universe": 100, "address": 2, "level": 1}]})"));
    // The waiting fade was the first report and the blackout that worked added none, so this
    // failure is the second.
    ASSERT_TRUE(testing::spin_until([&] { return reports.size() == 2; }));
    EXPECT_EQ(reports.back().first, "set_levels");
    EXPECT_TRUE(reports.back().second.startsWith("Art-Net: отправка не удалась ("))
        << reports.back().second.toStdString();
    EXPECT_FALSE(child<QCheckBox>(*page, "stream")->isChecked());
    // The journal was emptied before the command, so the first line in it must be the failure and
    // not the usual line for a command carried out.
    EXPECT_EQ(lines.front().second, "bad");
}

TEST_F(PageArtNetTest, ANewMappingIsAdoptedAndAFadeStartsWhereTheLightsAre) {
    auto page = make_page();
    remote_mode(*page);
    move_slider(*page, 1, 255);  // channel 2 is lit before the command
    received();
    // A copy to compare with: neither the remote mapping nor an edit of it may reach the
    // configured list.
    const config::Json channels_before = cfg["artnet"]["channels"];
    page->_on_remote_command(Record::parse(R"({"type": "fade", "channels": [
        {"universe": 100, "address": 2, "level": 0}, {"universe": 7, "address": 10, "level": 1,
         "name": "Новый"}]})"));
    // The command gives no duration, and one second is taken.
    EXPECT_EQ(lines.back(), Line("с сервера: fade 2 кан. за 1.0 с", "cmd"));
    EXPECT_EQ(cfg["artnet"]["channels"], channels_before) << "the configuration keeps its list";
    page->_refresh_view();
    EXPECT_EQ(table(*page)->text(0, ChannelTable::Name), "U100.2");
    EXPECT_EQ(table(*page)->text(1, ChannelTable::Name), "Новый");
    EXPECT_FALSE(table(*page)->find("channel_2_slider").isValid());
    // Levels carry over by universe and address and not by row: channel 100/2 was row 1 and lit,
    // and is row 0 now with its 1.0. Channel 7/10 was not driven before, so it starts at 0.
    EXPECT_EQ(page->levels(), (std::vector<double>{1.0, 0.0})) << "from the lights as they are";
    // Half of the one second: one channel falling from 1 and one rising from 0 meet at 0.5, which
    // is 128 on the wire.
    now += 500ms;
    page->_tick();
    std::vector<Dmx> packets = received();
    ASSERT_EQ(packets.size(), 2u);  // universes 7 and 100, ascending
    EXPECT_EQ(packets[0].universe, 7);
    // Address 10 is slot 9, as slots count from 0.
    EXPECT_EQ(packets[0].data[9], 128);
    EXPECT_EQ(packets[1].universe, 100);
    EXPECT_EQ(packets[1].data[1], 128);

    // Sets the address through the model, the way an editor in the table would, with no widget
    // involved.
    table(*page)->model()->setData(table(*page)->find("channel_0_address"), 5);
    EXPECT_EQ(cfg["artnet"]["channels"], channels_before) << "edits stay in the screen's own list";
    page->_send_current();
    packets = received();
    ASSERT_EQ(packets.size(), 2u);
    // The frame ends at the highest address in use, so moving the channel from 2 to 5 makes it
    // five slots long. The level is still 128, since the clock has not moved.
    ASSERT_EQ(packets[1].data.size(), 5u) << "the edited address is where the level goes";
    EXPECT_EQ(packets[1].data[4], 128);
}

// A remote mapping of `count` channels of universe 100, all at half.
std::string many_channels(int count) {
    // Addresses run from 1 up to count, so a count above 512 would give channels the page refuses.
    std::string command = R"({"type": "set_levels", "channels": [)";
    for (int i = 0; i < count; ++i)
        command += (i ? ", " : "") + std::string(R"({"universe": 100, "address": )") +
                   std::to_string(i + 1) + R"(, "level": 0.5})";
    return command + "]}";
}

// Coming back to the page: every row of the table at once (a view paints
// only what is in sight), the finder's top sliders at once and the rest
// over the next turns of the event loop.
TEST_F(PageArtNetTest, ComingBackShowsTheTableAtOnceAndTheFinderSoonAfter) {
    auto page = make_page();
    remote_mode(*page);
    page->_on_remote_command(Record::parse(many_channels(200)));
    page->show();
    page->_refresh_view();
    EXPECT_EQ(table(*page)->rows(), 200);
    auto finder = [&](int k) { return child<QSlider>(*page, QStringLiteral("finder_%1").arg(k)); };
    // The first show and refresh leave all 512 finder sliders visible, which is the state the
    // return to the page is measured against.
    ASSERT_TRUE(finder(511)->isVisible());

    page->hide();
    page->show();
    EXPECT_TRUE(finder(0)->isVisible());
    // This holds only because the event loop has had no turn since show(); anything that turns the
    // loop above this line would let the remaining sliders appear.
    EXPECT_FALSE(finder(450)->isVisible()) << "not all at once";
    ASSERT_TRUE(testing::spin_until([&] { return finder(511)->isVisible(); }));

    // A shorter mapping while the page is away: the table has exactly it.
    page->hide();
    // Commands are still carried out while the page is hidden, and the refresh here runs before it
    // is shown again, so 200 rows must already be 100.
    page->_on_remote_command(Record::parse(many_channels(100)));
    page->_refresh_view();
    page->show();
    EXPECT_EQ(table(*page)->rows(), 100);
    // Rows count from 0, so row 100 is the first that must be gone, and row 99 is the last one
    // left.
    EXPECT_FALSE(table(*page)->find("channel_100_slider").isValid());
    EXPECT_EQ(percent(*page, 99), "50%");
}

// The table as the operator uses it: the pointer on a slider, the keys on
// a focused slider, and an address typed into its spin box.
TEST_F(PageArtNetTest, TheTableTakesThePointerAndTheKeyboard) {
    auto page = make_page();
    // A fixed size gives the cells a real place and width before the clicks are aimed at them.
    page->resize(900, 700);
    page->show();
    ChannelTable* rows = table(*page);
    // A plain QModelIndex is good only while the model is not reset. Nothing in this test replaces
    // the rows, so it can be used again further down.
    const QModelIndex level = rows->find("channel_0_slider");
    ASSERT_TRUE(level.isValid());
    const QRect cell = rows->visualRect(level);
    ASSERT_FALSE(cell.isEmpty());

    // Two pixels inside the edge, so the click surely lands in the cell. The exact position
    // depends on the width of the slider, hence limits and not equal values.
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, QPoint(cell.right() - 2, cell.center().y()));
    EXPECT_GE(slider(*page, 0), 240) << "a click at the right end is near full";
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 2, cell.center().y()));
    EXPECT_LE(slider(*page, 0), 15) << "and at the left end near dark";
    received();

    // The keys after a click move the slider clicked.
    const QRect second = rows->visualRect(rows->find("channel_1_slider"));
    rows->setFocus();
    // The click in the middle leaves the slider at some value that is not checked; Home then gives
    // the keys a known start at 0.
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, second.center());
    QTest::keyClick(rows, Qt::Key_Home);
    EXPECT_EQ(slider(*page, 1), 0);
    QTest::keyClick(rows, Qt::Key_Right);
    EXPECT_EQ(slider(*page, 1), 1);
    received();

    rows->setFocus();
    // The keys went to row 1 until now; making this index current brings them back to row 0.
    rows->setCurrentIndex(level);
    QTest::keyClick(rows, Qt::Key_End);
    EXPECT_EQ(slider(*page, 0), 255);
    QTest::keyClick(rows, Qt::Key_Left);
    EXPECT_EQ(slider(*page, 0), 254);
    QTest::keyClick(rows, Qt::Key_PageDown);
    // Page Down takes off ten where an arrow takes one: 254 becomes 244, and 244 of 255 is 95.7%,
    // shown as 96%.
    EXPECT_EQ(slider(*page, 0), 244);
    EXPECT_EQ(percent(*page, 0), "96%");
    auto packets = received();
    ASSERT_FALSE(packets.empty()) << "each move goes out at once";
    EXPECT_EQ(packets.back().data[0], 244);

    const QModelIndex address = rows->find("channel_0_address");
    rows->setCurrentIndex(address);
    QTest::keyClick(rows, Qt::Key_F2);
    // The editor exists only while a cell is being edited and is a child of the viewport, so it
    // has to be looked up after F2.
    auto* editor = rows->viewport()->findChild<QSpinBox*>();
    ASSERT_NE(editor, nullptr) << "F2 opens the address for editing";
    // With the old text selected the typed 7 replaces it; otherwise the digit would join the
    // address already there.
    editor->selectAll();
    QTest::keyClicks(editor, "7");
    QTest::keyClick(editor, Qt::Key_Return);
    // The commit may come on a later turn of the event loop, so the test waits for the model and
    // not just for the key.
    ASSERT_TRUE(testing::spin_until([&] { return rows->address(0) == 7; }))
        << "Return commits the address";
    page->_send_current();
    packets = received();
    ASSERT_EQ(packets.size(), 1u);
    ASSERT_GE(packets[0].data.size(), 7u);
    EXPECT_EQ(packets[0].data[6], 244) << "the level goes to the typed address";
}

// A DNS server that does not answer must not stop the window: the name is
// looked up on a worker, the packets keep going to the last good address,
// and a name that does not resolve is said once.
TEST_F(PageArtNetTest, HostNamesAreLookedUpOffTheUiThread) {
    auto page = make_page();
    // Atomic, since the resolver reads and changes these on a worker thread while the test does so
    // on its own.
    std::atomic<bool> answer = false;
    std::atomic<int> lookups = 0;
    page->set_resolver([&](const std::string&) -> std::string {
        ++lookups;
        // Waits in steps of 10 ms until the test lets it go, at most a thousand of them: after
        // about 10 s it gives up, so a failed check above cannot hang the worker for good.
        for (int i = 0; i < 1000 && !answer; ++i)
            std::this_thread::sleep_for(10ms);
        throw std::runtime_error("Name or service not known");
    });
    child<QLineEdit>(*page, "node_host")->setText(QStringLiteral("lamp.invalid"));
    child<QPushButton>(*page, "send_all")->click();
    ASSERT_TRUE(testing::spin_until([&] { return lookups == 1; }));
    EXPECT_FALSE(answer) << "the click came back while the lookup waits";
    EXPECT_EQ(received().size(), 1u) << "to the last good address meanwhile";

    // Lets the lookup end with its exception, whose text goes into the journal line in brackets.
    answer = true;
    ASSERT_TRUE(testing::spin_until([&] { return !lines.empty(); }));
    EXPECT_EQ(lines, (std::vector<Line>{{"Art-Net: имя узла «lamp.invalid» не найдено (Name or "
                                         "service not known) — пакеты идут на прежний адрес "
                                         "127.0.0.1",
                                         "bad"}}));
    for (int i = 0; i < 3; ++i)
        page->_send_current();
    page->_tick();
    testing::spin_for(50ms);
    // Three sends and one tick make four packets, all to the old address.
    EXPECT_EQ(received().size(), 4u);
    EXPECT_EQ(lines.size(), 1u) << "said once, not per packet: "
                                << lines.back().first.toStdString();
    EXPECT_EQ(lookups.load(), 1) << "nor looked up again per packet";
}

TEST_F(PageArtNetTest, ANameThatNeverResolvedSendsNothingAndSaysWhy) {
    cfg["artnet"]["host"] = "lamp.invalid";  // a name that cannot resolve anywhere
    // Unlike the test above there is no earlier good address here, so packets have nowhere to go.
    auto page = make_page();
    ASSERT_TRUE(testing::spin_until([&] { return !lines.empty(); }));
    EXPECT_EQ(lines[0].second, "bad");
    EXPECT_TRUE(lines[0].first.endsWith("— пакеты не отправляются, пока оно не найдётся"))
        << lines[0].first.toStdString();
    page->_tick();
    EXPECT_EQ(lines.size(), 1u) << "the stream waits quietly";
    // The same missing address is silent on a tick but gets a line when a send is asked for
    // directly.
    page->_send_current();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].first,
              "Art-Net: отправка не удалась (имя узла «lamp.invalid» не найдено) — "
              "проверьте адрес узла/сеть; поток приостановлен");
    EXPECT_TRUE(received().empty());
}

// The stream's own thread keeps its cadence while the UI thread is busy.
TEST_F(PageArtNetTest, TheStreamDoesNotWaitForTheWindow) {
    // Built without ByHand, so the stream runs on its own thread at its own pace.
    PageArtNet page(&hub, cfg);
    testing::spin_for(30ms);             // the first turn of the event loop starts it
    std::this_thread::sleep_for(500ms);  // a window busy with something else
    // Besides letting received() come to an end, stopping the stream fixes the number sent, so the
    // two counters below can be compared exactly.
    child<QCheckBox>(page, "stream")->setChecked(false);  // or the line never goes quiet
    const auto packets = received();
    EXPECT_GE(packets.size(), 15u) << "about 21 ticks; a loaded machine may lose a few";
    // The screen's count of packets catches up on a turn of the event loop, which the sleep above
    // did not give it.
    QCoreApplication::processEvents();
    EXPECT_EQ(page.artnet_snapshot()["packets"].get<std::uint64_t>(), page.stream().sent());
}

TEST_F(PageArtNetTest, TheFinderSendsChangesOnlyAndTheStreamKeepsItsFrame) {
    auto page = make_page();
    page->_dmx_tick();
    EXPECT_TRUE(received().empty()) << "nothing changed, nothing sent";
    QSlider* cell = child<QSlider>(*page, "finder_9");  // channel 10
    // Ten moves, 1, 21, 41 and so on up to 181; only the last is still in place when the tick
    // comes.
    for (int v = 1; v <= 200; v += 20)
        cell->setValue(v);
    page->_dmx_tick();
    // Nothing has moved since the first tick, so this one must add no packet.
    page->_dmx_tick();
    auto packets = received();
    ASSERT_EQ(packets.size(), 1u) << "one frame per tick, the last position";
    EXPECT_EQ(packets[0].universe, 100);
    // The finder sends all 512 slots, however few channels the mapping has.
    ASSERT_EQ(packets[0].data.size(), 512u);
    EXPECT_EQ(packets[0].data[9], 181);

    move_slider(*page, 0, 255);
    packets = received();
    ASSERT_EQ(packets.size(), 1u);
    // Once the finder has been used, its frame is the base of what the page sends: slot 9 keeps
    // 181 while the moved slider writes 255 into slot 0. A short frame would leave the finder's
    // channels to the node.
    ASSERT_EQ(packets[0].data.size(), 512u) << "the finder's frame with the levels over it";
    EXPECT_EQ(packets[0].data[0], 255);
    EXPECT_EQ(packets[0].data[9], 181);

    page->_blackout();
    packets = received();
    // Only the last of the two packets is checked, since that is the one the lights are left with.
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[1].data, std::vector<int>(512, 0)) << "blackout darkens the finder too";
    // The slider has to go down too, or the next change in the finder would send its old position
    // again.
    EXPECT_EQ(cell->value(), 0);

    child<QPushButton>(*page, "finder_full")->click();
    page->_dmx_tick();
    packets = received();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].data, std::vector<int>(512, 255));
}

TEST_F(PageArtNetTest, NoChannelsMeansNoStreamButBlackoutStillSpeaks) {
    cfg["artnet"]["channels"] = config::Json::array();
    auto page = make_page();
    EXPECT_EQ(table(*page)->rows(), 0);
    // With no channel mapped there is no universe to send to, so the tick neither sends nor
    // counts.
    page->_tick();
    EXPECT_TRUE(received().empty());
    EXPECT_EQ(child<QLabel>(*page, "packets")->text(), "пакетов: 0");
    // Comes through the hub's signal, as from elsewhere in the program, and not through the page's
    // own button or method.
    hub.blackoutRequested();
    EXPECT_EQ(lines.back(), Line("BLACKOUT: все каналы погашены (локально)", "cmd"));
}

// The stream's own thread fails, the operator ticks the stream again, and
// it fails again: each time the box is unticked and the journal says so.
TEST_F(PageArtNetTest, EveryTimeTheStreamFailsTheBoxIsUntickedAndTheJournalSaysSo) {
    // With another interface up there could be a route to the address below, and a UDP send to it
    // would then succeed with nobody there; the test needs it to fail.
    if (!artnet::testing::only_loopback_interface())
        GTEST_SKIP() << artnet::testing::kNeedsNetns;
    cfg["artnet"]["host"] = "10.255.255.1";  // no route from this namespace
    PageArtNet page(&hub, cfg);
    auto* box = child<QCheckBox>(page, "stream");
    // Counts by tag and opening words, so the reason given by the system and any other lines do
    // not disturb it.
    auto failures = [&] {
        return std::count_if(lines.begin(), lines.end(), [](const Line& l) {
            return l.second == "bad" && l.first.startsWith("Art-Net: отправка не удалась (");
        });
    };
    // Nobody sends from the test: the stream's thread meets the error, and the box changes when
    // the event loop brings the news.
    ASSERT_TRUE(testing::spin_until([&] { return !box->isChecked(); }));
    EXPECT_EQ(failures(), 1);
    EXPECT_FALSE(records.back()["running"].get<bool>());
    // Time for about eight ticks at 40 Hz, so a stream that had not really paused would fail again
    // here.
    testing::spin_for(200ms);
    EXPECT_EQ(failures(), 1) << "a paused stream does not fail again";

    // Ticking the box starts a new attempt, and its failure has to be said although no send has
    // worked in between.
    box->setChecked(true);
    ASSERT_TRUE(testing::spin_until([&] { return !box->isChecked(); }))
        << "the second failure left the box ticked";
    EXPECT_EQ(failures(), 2);
    EXPECT_FALSE(records.back()["running"].get<bool>());

    // A send that works clears the error: the next failure speaks again.
    child<QLineEdit>(page, "node_host")->setText(QStringLiteral("127.0.0.1"));
    child<QPushButton>(page, "send_all")->click();
    // Still two after the send that worked, so the third below can come only from the last click.
    EXPECT_EQ(failures(), 2);
    child<QLineEdit>(page, "node_host")->setText(QStringLiteral("10.255.255.1"));
    child<QPushButton>(page, "send_all")->click();
    EXPECT_EQ(failures(), 3);
}

// A blackout the link's thread carried out wins over a finder frame the
// screen made before it heard of the blackout.
TEST_F(PageArtNetTest, ARemoteBlackoutIsNotUndoneByTheFindersFrame) {
    auto page = make_page();
    remote_mode(*page);
    // finder_4 is channel 5, which is slot 4 in the data.
    QSlider* cell = child<QSlider>(*page, "finder_4");
    cell->setValue(200);
    page->_dmx_tick();
    ASSERT_EQ(received().back().data[4], 200);

    cell->setValue(220);  // moved, not yet flushed, when the blackout comes
    std::thread link([&] { page->remote_lighting().take(Record::parse(R"({"type": "blackout"})")); });
    link.join();
    auto packets = received();
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(packets.back().data, std::vector<int>(512, 0)) << "dark on the wire";
    page->_dmx_tick();  // the finder's flush, before the screen hears of it
    page->_tick();
    // No packet at all is as good as a dark one here: the loop asks only that whatever did go out
    // is zero in every slot, which rules out the pending 220.
    for (const Dmx& packet : received())
        EXPECT_EQ(std::count(packet.data.begin(), packet.data.end(), 0),
                  static_cast<std::ptrdiff_t>(packet.data.size()))
            << "the finder's frame undid the blackout";
    // Checked before the event loop has had a turn, so the slider must follow during the two ticks
    // above and not wait for the blackout's own news.
    EXPECT_EQ(cell->value(), 0) << "the finder follows the blackout";
    ASSERT_TRUE(testing::spin_until([&] { return lines.size() >= 2; }));
}

using Peer = artnet::testing::UdpPeer;

// Text and tag must both match exactly.
bool has_line(const std::vector<Line>& lines, const Line& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(PageArtNetTest, FindsANodePicksItAndMarksAnotherControllerOnOurUniverse) {
    // Skipped where there is another interface, so nothing sent here can leave the machine.
    if (!artnet::testing::only_loopback_interface())
        GTEST_SKIP() << artnet::testing::kNeedsNetns;
    cfg["artnet"]["host"] = "127.0.0.2";  // where the node is; the stream's port is rx's
    auto page = make_page();
    // Port 0 lets the system pick a free one, so the test does not depend on the usual Art-Net
    // port being free; the real number is read back below.
    page->_listen(0);
    ASSERT_TRUE(page->watch().available());
    const std::uint16_t port = page->watch().listener()->port();
    auto clock = std::chrono::steady_clock::now();
    page->watch().set_clock([&clock] { return clock; });
    page->show();
    Peer node("127.0.0.2", port);
    auto* list = child<QTreeWidget>(*page, "nodes");
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->isVisible()) << "the list shows once the operator asks";

    child<QPushButton>(*page, "find_nodes")->click();
    EXPECT_TRUE(has_line(lines, {"Art-Net: поиск узлов (127.0.0.2)", "info"}));
    ASSERT_TRUE(node.receive(2s).has_value()) << "no poll reached the node";
    // A node with one output port. With net and subnet left at their defaults, the 5 in sw_out is
    // universe 5, which the list shows and the pick takes over.
    artnet::PollReply reply;
    reply.ip = {127, 0, 0, 2};
    reply.short_name = "Dimmer A";
    reply.long_name = "Dimmer A, four ports";
    reply.num_ports = 1;
    reply.port_types[0] = artnet::PORT_OUTPUTS_ARTNET;
    reply.sw_out[0] = 5;
    node.send(artnet::build_artpollreply(reply), "127.0.0.1", port);
    ASSERT_TRUE(testing::spin_until([&] { return list->topLevelItemCount() == 1; }));
    // The clock has stood still since it was set. It catches up with real time before the tick
    // works out the node's age, which has to read 0 s.
    clock = std::chrono::steady_clock::now();
    page->_discovery_tick();
    QStringList texts;
    for (int column = 0; column < list->columnCount(); ++column)
        texts << list->topLevelItem(0)->text(column);
    EXPECT_EQ(texts,
              QStringList({"127.0.0.2", "Dimmer A", "Dimmer A, four ports", "5", "0 с назад"}));
    EXPECT_EQ(records.back().at("nodes").dump(),
              R"([{"ip":"127.0.0.2","short_name":"Dimmer A","long_name":"Dimmer A, four ports"}])");

    // Silent for ten seconds: lost, and still listed.
    clock += 11s;
    page->_discovery_tick();
    // Column 4 is the age. The row stays when the node goes quiet, so it can still be picked
    // below.
    EXPECT_EQ(list->topLevelItem(0)->text(4), "потерян (11 с)");

    // Picking it takes its address and first output universe.
    child<QSpinBox>(*page, "universe")->setValue(0);
    // Both fields are emptied of what the pick will bring, so the values checked after it can only
    // come from the list.
    child<QLineEdit>(*page, "node_host")->clear();
    emit list->itemActivated(list->topLevelItem(0), 0);
    EXPECT_EQ(child<QLineEdit>(*page, "node_host")->text(), "127.0.0.2");
    EXPECT_EQ(child<QSpinBox>(*page, "universe")->value(), 5);
    EXPECT_TRUE(has_line(lines, {"Art-Net: выбран узел 127.0.0.2, universe 5", "info"}));
    page->_refresh_view();
    for (int row = 0; row < table(*page)->rows(); ++row)
        EXPECT_EQ(table(*page)->text(row, ChannelTable::Universe), "U5.")
            << "the channel rows still show the old universe";

    // A console elsewhere sends to universe 5 while we stream to it: one
    // line for it, marked until it has been quiet for ten seconds.
    page->_discovery_tick();  // the listener learns the universes we drive
    // A third address, neither the tester's nor the node's, so its packets count as another
    // controller's.
    Peer console("127.0.0.3", 0);
    // Only the universe and the sender matter to the check; the two slot values are not looked at.
    const artnet::Bytes foreign = artnet::build_artdmx_raw(5, artnet::Bytes{9, 9});
    console.send(foreign, "127.0.0.1", port);
    const Line conflict{"Art-Net: другой контроллер шлёт в universe 5: 127.0.0.3", "bad"};
    ASSERT_TRUE(testing::spin_until([&] { return has_line(lines, conflict); }));
    EXPECT_EQ(records.back().at("conflicts").dump(), R"(["127.0.0.3"])");
    std::this_thread::sleep_for(1100ms);  // past the listener's once-a-second report
    console.send(foreign, "127.0.0.1", port);
    testing::spin_for(300ms);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), conflict), 1);
    // Nine seconds after the last foreign packet the conflict still stands; the two added below
    // make eleven, past the limit of ten.
    clock += 9s;
    page->_discovery_tick();
    EXPECT_TRUE(records.back().contains("conflicts")) << "quiet for less than ten seconds";
    clock += 2s;
    page->_discovery_tick();
    EXPECT_FALSE(records.back().contains("conflicts"));

    // Polls stop with the screen out of sight.
    page->hide();
    // Takes in the polls that were already on their way, until the node has heard nothing for 300
    // ms; otherwise one of them would look like a poll from the hidden page.
    while (node.receive(300ms)) {
    }
    // This wait is in real time, as the hand-driven clock does not move here.
    EXPECT_FALSE(node.receive(3500ms).has_value()) << "a poll went out while the tester was hidden";
}

TEST_F(PageArtNetTest, AnArtNetPortHeldByAnotherProgramLeavesTheRestWorking) {
    // Holds the port until the test ends, so the page's attempt to listen on it has to fail.
    const artnet::testing::HeldPort held;
    const int port = held.port();
    // _listen(0) would take any free port and succeed, so the test needs a real number.
    ASSERT_NE(port, 0);

    auto page = make_page();
    page->_listen(static_cast<std::uint16_t>(port));
    EXPECT_FALSE(page->watch().available());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].second, "bad");
    // Only the opening is compared, because the reason in brackets is not the same on every
    // system.
    EXPECT_TRUE(
        lines[0].first.startsWith(QStringLiteral("Art-Net: порт %1 недоступен (").arg(port)))
        << lines[0].first.toStdString();
    // Searching needs the listener, so its button is disabled, while sending does not depend on
    // it.
    EXPECT_FALSE(child<QPushButton>(*page, "find_nodes")->isEnabled());
    page->_tick();
    EXPECT_EQ(received().size(), 1u) << "the stream goes on without the listener";
}

}  // namespace
}  // namespace tavrelo
