// The tester speaking sACN, offscreen, to a real UDP receiver on 127.0.0.1
// (a node's address: unicast, so nothing here is multicast), with the
// stream's ticks called directly: the choice saved with a CID that stays,
// the site's name on the wire, the terminations when the wire changes,
// universe 0 said and left out, and the records saying which wire.
#include "tavrelo/ui/pages/page_artnet.hpp"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include <sacn/cid.hpp>
#include <sacn/packet.hpp>

#include "tavrelo/json_read.hpp"
#include "tavrelo/testing/scratch_dir.hpp"
#include "tavrelo/artnet_out/sacn_listener.hpp"
#include "udp_peer.hpp"
#include "udp_receiver.hpp"
#include "ui_test_support.hpp"

namespace tavrelo {
namespace {

using namespace std::chrono_literals;

// Each wire has a receiver of its own, so a test tells which protocol the page spoke by which
// socket heard it. Tests change cfg before they build a page.
class PageArtNetSacnTest : public ::testing::Test {
  protected:
    void SetUp() override {
        cfg["artnet"]["host"] = "127.0.0.1";
        cfg["artnet"]["port"] = artnet_rx.port();
        // The port field is disabled once sACN is chosen, so the receiver's port goes in through
        // the configuration.
        cfg["sacn"]["port"] = rx.port();
        // This code comes back at the end of the source name that the first test reads off the
        // wire.
        cfg["service"]["pairing"] = "TAV-7Q2X";
        QObject::connect(&hub, &AppState::logLine,
                         [this](const QString& text, const QString&) { lines << text; });
        QObject::connect(&hub, &AppState::artnetChanged,
                         [this](const Record& r) { records.push_back(r); });
    }
    std::unique_ptr<PageArtNet> make_page() {
        // ByHand leaves the ticks to the test: one _tick() is one round of packets, so the counts
        // below can be exact.
        auto page = std::make_unique<PageArtNet>(&hub, cfg, nullptr, StreamPacing::ByHand);
        testing::spin_for(50ms);  // the start-up the event loop runs
        return page;
    }
    // Index 0 is Art-Net and 1 is sACN. Setting the index the combo box already has emits no
    // change, so a test has to move to the other one.
    void choose(PageArtNet& page, int index) {
        page.findChild<QComboBox*>(QStringLiteral("protocol"))->setCurrentIndex(index);
    }
    // Takes whatever has arrived off the socket, so no later call sees it again; a bare heard() is
    // how the tests throw packets away. Datagrams that parse to something other than a data packet
    // are dropped and do not count.
    std::vector<sacn::DataPacket> heard() {
        std::vector<sacn::DataPacket> out;
        for (const auto& d : rx.receive_all(50ms)) {
            const sacn::Parsed parsed = sacn::parse(d);
            if (const auto* p = std::get_if<sacn::DataPacket>(&parsed))
                out.push_back(*p);
        }
        return out;
    }
    json::Json saved() {
        // Pending writes are settled before the read, or the file could still hold the choice
        // before this one.
        testing::settle_writes();
        return json::parse_lenient(testing::slurp(config::CONFIG_PATH()));
    }

    artnet::testing::UdpReceiver rx;         // the sACN node
    artnet::testing::UdpReceiver artnet_rx;  // the Art-Net node
    AppState hub;
    config::Json cfg = config::DEFAULTS();
    QStringList lines;
    std::vector<Record> records;
};

TEST_F(PageArtNetSacnTest, TheChoiceIsSavedWithACidThatStaysAndTheStreamSpeaksIt) {
    auto page = make_page();
    auto* port = page->findChild<QSpinBox*>(QStringLiteral("node_port"));
    auto* priority = page->findChild<QSpinBox*>(QStringLiteral("sacn_priority"));
    EXPECT_TRUE(port->isEnabled());
    EXPECT_FALSE(priority->isVisibleTo(page.get())) << "nothing of sACN until it is chosen";
    page->_tick();
    EXPECT_TRUE(heard().empty());
    EXPECT_EQ(artnet_rx.receive_all(50ms).size(), 1u);

    choose(*page, 1);
    EXPECT_FALSE(port->isEnabled()) << "sACN has a port of its own";
    EXPECT_TRUE(priority->isVisibleTo(page.get()));
    const json::Json file = saved();
    EXPECT_EQ(file["artnet"]["protocol"], "sacn");
    ASSERT_TRUE(file["sacn"]["cid"].is_string());
    // Parsed to the binary form because the packets carry the CID that way; it is compared with
    // this page's packets and with those of the next page.
    const auto cid = sacn::cid_from_text(file["sacn"]["cid"].get<std::string>());
    ASSERT_TRUE(cid.has_value());
    EXPECT_EQ(records.back()["protocol"], "sacn");
    EXPECT_EQ(page->artnet_snapshot()["protocol"], "sacn");
    EXPECT_TRUE(lines.contains(QStringLiteral("протокол вывода: sACN")));

    page->_tick();
    auto packets = heard();
    // One packet, because the four channels share universe 100, and four slots in it, because the
    // frame ends at the highest address in use.
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].cid, *cid);
    EXPECT_EQ(packets[0].source_name, "TAVRELO Vadozu TAV-7Q2X");
    EXPECT_EQ(packets[0].universe, 100);
    EXPECT_EQ(packets[0].priority, 100);
    EXPECT_EQ(packets[0].dmx, (std::vector<std::uint8_t>{0, 0, 0, 0}));
    EXPECT_TRUE(artnet_rx.receive_all(50ms).empty()) << "no Art-Net meanwhile";

    priority->setValue(150);
    // setValue() changes the number but does not emit editingFinished, so the end of the edit is
    // signalled by hand.
    emit priority->editingFinished();
    page->_tick();
    packets = heard();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].priority, 150);
    EXPECT_EQ(saved()["sacn"]["priority"], 150);

    // The test packet names where it went.
    page->findChild<QPushButton*>(QStringLiteral("test"))->click();
    // 134 bytes are 126 of sACN headers, start code included, and the 8 slots the test lights.
    EXPECT_TRUE(page->findChild<QLabel*>(QStringLiteral("test_result"))
                    ->text()
                    .startsWith(QStringLiteral("тест-пакет sACN 134 байт отправлен → 127.0.0.1:%1")
                                    .arg(rx.port())));
    // Drops the test packet, so that the next read holds the terminations alone.
    heard();

    // Back to Art-Net: the sACN receivers are let go first.
    choose(*page, 0);
    packets = heard();
    // sACN ends a stream with three packets that carry the terminated flag, so that losing one
    // does not leave a receiver waiting for its timeout.
    ASSERT_EQ(packets.size(), 3u);
    for (const sacn::DataPacket& p : packets)
        EXPECT_TRUE(p.terminated());
    EXPECT_EQ(saved()["artnet"]["protocol"], "artnet");
    EXPECT_EQ(records.back()["protocol"], "artnet");

    // A new run from the same file: sACN again, with the same CID.
    cfg["artnet"]["protocol"] = "sacn";
    page.reset();
    heard();
    auto again = make_page();
    again->_tick();
    packets = heard();
    ASSERT_EQ(packets.size(), 1u);
    // The test sets only the protocol for this second page, never the CID, so a match means the
    // first page's CID was kept and not made anew.
    EXPECT_EQ(packets[0].cid, *cid);
    EXPECT_EQ(again->findChild<QComboBox*>(QStringLiteral("protocol"))->currentText(), "sACN");
}

TEST_F(PageArtNetSacnTest, UniverseZeroIsSaidOnceAndLeftOut) {
    cfg["artnet"]["protocol"] = "sacn";
    auto page = make_page();
    lines.clear();
    // The universe box moves the whole mapping from 100 to 0, which leaves no channel that sACN
    // can carry.
    page->findChild<QSpinBox*>(QStringLiteral("universe"))->setValue(0);
    const QString zero = QStringLiteral("sACN: universe 0 не передаётся — в sACN universe "
                                        "нумеруются с 1");
    EXPECT_EQ(lines.count(zero), 1);
    page->_tick();
    EXPECT_TRUE(heard().empty()) << "the mapping is all on universe 0 now";
    // The box already holds 0, so this emits no change; the wait after it gives anything on a
    // timer the time to repeat the line.
    page->findChild<QSpinBox*>(QStringLiteral("universe"))->setValue(0);
    testing::spin_for(1200ms);
    EXPECT_EQ(lines.count(zero), 1) << "said once while it lasts";
    page->findChild<QSpinBox*>(QStringLiteral("universe"))->setValue(3);
    page->_tick();
    const auto packets = heard();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].universe, 3);
}

// Another console's data on the tester's universe, to the listener's port.
void send_from(const artnet::testing::UdpPeer& peer, std::uint16_t port, std::uint8_t id,
               const std::string& name) {
    sacn::DataPacket packet;
    // The id stands at both ends, so each id is a source of its own even though all of them send
    // from one address and port.
    packet.cid = {id, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, id};
    packet.source_name = name;
    packet.priority = 150;
    packet.universe = 100;
    packet.dmx = {255};
    peer.send(sacn::build_data(packet), "127.0.0.1", port);
}

TEST_F(PageArtNetSacnTest, AnotherSourceIsSaidOnceByNameAndACrowdInOneLine) {
    cfg["artnet"]["protocol"] = "sacn";
    auto page = make_page();
    auto now = std::chrono::steady_clock::now();
    // The watch reads this variable through the reference, so moving now forward later ages the
    // sources without waiting.
    page->watch().set_clock([&] { return now; });
    SacnListener* listener = page->watch().sacn_listener();
    ASSERT_NE(listener, nullptr);
    page->_discovery_tick();  // the universes it drives are watched
    const artnet::testing::UdpPeer peer("127.0.0.1", 0);
    const QString first = QStringLiteral(
        "sACN: другой источник шлёт в universe 100: Пульт B (127.0.0.1), приоритет 150");
    // Ten packets from one source must still make one line.
    for (int i = 0; i < 10; ++i)
        send_from(peer, listener->port(), 1, "Пульт B");
    ASSERT_TRUE(testing::spin_until([&] { return lines.contains(first); }, 5s));
    EXPECT_EQ(records.back()["conflicts"], Record::parse(R"(["127.0.0.1"])"));
    // Ids 2 to 6 bring the sources to six: the first three get a line each, then one line sums up
    // the crowd.
    for (std::uint8_t id = 2; id <= 6; ++id)
        send_from(peer, listener->port(), id, "Пульт " + std::to_string(id));
    ASSERT_TRUE(testing::spin_until(
        [&] { return !lines.filter(QStringLiteral("другие источники")).isEmpty(); }, 5s));
    testing::spin_for(1500ms);
    EXPECT_EQ(lines.count(first), 1);
    // The filter is on the singular wording, so the crowd's line, which is in the plural, is not
    // counted among the three.
    EXPECT_EQ(lines.filter(QStringLiteral("sACN: другой источник")).size(), 3)
        << "the first three by name";
    EXPECT_EQ(lines.filter(QStringLiteral("sACN: другие источники шлют в universe 100 "
                                          "(источников: 6): Пульт B (127.0.0.1)"))
                  .size(),
              1);

    // Quiet for 10 s: the conflict ends, and a new one is said again.
    now += 11s;
    page->_discovery_tick();
    // With no conflict left the key is gone from the record, not present with an empty list.
    EXPECT_FALSE(records.back().contains("conflicts"));
    send_from(peer, listener->port(), 1, "Пульт B");
    ASSERT_TRUE(testing::spin_until([&] { return lines.count(first) == 2; }, 5s));
}

}  // namespace
}  // namespace tavrelo
