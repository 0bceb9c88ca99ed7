// The Status screen offscreen: cards, journal and quick actions.
#include "tavrelo/ui/pages/page_status.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextDocument>

#include "tavrelo/ui/widgets/power_sign.hpp"
#include "tavrelo/ui/widgets/status_card.hpp"
#include "tavrelo/ui/widgets/status_rows.hpp"
#include "ui_test_support.hpp"

namespace tavrelo {
namespace {

const char kRed[] = "QGroupBox::title { color: #cc3b47; }";
const char kGreen[] = "QGroupBox::title { color: #1e9e5a; }";

struct Screen {
    AppState hub;
    PageStatus page{&hub};
    StatusCard* card(const char* name) { return page.findChild<StatusCard*>(name); }
    QPushButton* button(const char* name) { return page.findChild<QPushButton*>(name); }
    QStringList rows(const char* name) {
        QStringList out;
        for (QLabel* label : card(name)->findChildren<QLabel*>())
            out << label->text();
        return out;
    }
};

TEST(PageStatus, StartsRedWithDashesAndNoMeasurement) {
    Screen s;
    EXPECT_EQ(s.rows("card_service"),
              (QStringList{"адрес:  —", "пользователь:  —", "статус:  не подключён"}));
    EXPECT_EQ(s.card("card_service")->styleSheet(), kRed);
    EXPECT_EQ(s.rows("card_spectrometer"), (QStringList{"порт:  —", "модель:  —"}));
    EXPECT_EQ(s.card("card_spectrometer")->styleSheet(), kRed);
    EXPECT_TRUE(s.rows("card_artnet").isEmpty());
    EXPECT_TRUE(s.card("card_artnet")->styleSheet().isEmpty());
    EXPECT_FALSE(s.button("quick_measure")->isEnabled());
    EXPECT_TRUE(s.button("quick_blackout")->isEnabled());
    EXPECT_NO_THROW(status::self_check());
}

TEST(PageStatus, CardsFollowTheirRecords) {
    Screen s;
    s.hub.set_service(Record::parse(R"({"connected": true, "address": "", "detail": "ok"})"));
    EXPECT_EQ(s.rows("card_service"),
              (QStringList{"адрес:  ", "пользователь:  —", "статус:  ok"}));
    EXPECT_EQ(s.card("card_service")->styleSheet(), kGreen);

    s.hub.set_spectrometer(Record::parse(R"({"connected": true, "port": "P", "model": "M"})"));
    EXPECT_TRUE(s.button("quick_measure")->isEnabled());
    s.hub.set_spectrometer(Record::parse(
        R"({"connected": false, "port": null, "model": null, "event": "measured"})"));
    EXPECT_EQ(s.rows("card_spectrometer"),
              (QStringList{"порт:  P", "модель:  M", "последний замер:  только что"}));
    EXPECT_TRUE(s.button("quick_measure")->isEnabled()) << "a measured record leaves the button";
    s.hub.set_spectrometer(Record::parse(
        R"({"connected": false, "port": null, "model": null, "error": "x"})"));
    EXPECT_EQ(s.rows("card_spectrometer"),
              (QStringList{"порт:  —", "модель:  —", "последний замер:  только что"}));
    EXPECT_FALSE(s.button("quick_measure")->isEnabled());
    EXPECT_EQ(s.card("card_spectrometer")->styleSheet(), kRed);

    s.hub.set_artnet(Record::parse(R"({"running": true, "mode": "локальный тест",
        "packets": 1234, "flow": "поток 40 Гц в фоне", "hz": 40})"));
    EXPECT_EQ(s.rows("card_artnet"), (QStringList{"режим:  локальный тест",
                                                  "сейчас:  поток 40 Гц в фоне", "пакетов:  1234"}));
    EXPECT_EQ(s.card("card_artnet")->styleSheet(), kGreen);

    // Another controller on our universes: marked while it lasts.
    s.hub.set_artnet(Record::parse(
        R"({"running": true, "packets": 1300, "conflicts": ["10.0.0.9", "10.0.0.12"]})"));
    EXPECT_EQ(s.rows("card_artnet").last(), "другой контроллер:  10.0.0.9, 10.0.0.12");
    s.hub.set_artnet(Record::parse(R"({"running": true, "packets": 1400})"));
    EXPECT_EQ(s.rows("card_artnet").size(), 3);
}

// The cards share a row of the screen: one with fewer rows keeps them at
// the top, as close together as in a fuller card.
TEST(PageStatus, AShortCardKeepsItsRowsTogether) {
    Screen s;
    s.hub.set_artnet(Record::parse(
        R"({"running": true, "mode": "локальный тест", "packets": 1, "flow": "поток"})"));
    s.page.resize(1000, 600);
    s.page.show();
    QCoreApplication::processEvents();
    auto labels = [&](const char* name) { return s.card(name)->findChildren<QLabel*>(); };
    ASSERT_EQ(labels("card_spectrometer").size(), 2);
    ASSERT_EQ(labels("card_artnet").size(), 3);
    EXPECT_EQ(s.card("card_spectrometer")->height(), s.card("card_artnet")->height());
    for (int row = 0; row < 2; ++row)
        EXPECT_EQ(labels("card_spectrometer")[row]->y(), labels("card_artnet")[row]->y())
            << "row " << row;
}

// The stream sends no record per packet: the card reads its count while
// the screen is shown, and never shows a record's older count over it.
TEST(PageStatus, TheArtNetCardCountsWhatTheStreamSends) {
    Screen s;
    std::uint64_t sent = 0;
    s.page.set_packet_count([&sent] { return sent; });
    s.hub.set_artnet(Record::parse(R"({"running": true, "packets": 0})"));
    s.page.show();
    sent = 412;
    ASSERT_TRUE(testing::spin_until([&] { return s.rows("card_artnet").contains("пакетов:  412"); },
                                    std::chrono::seconds(2)));
    s.hub.set_artnet(Record::parse(R"({"running": false, "packets": 3})"));
    EXPECT_TRUE(s.rows("card_artnet").contains("пакетов:  412"));
    s.page.hide();
    sent = 500;
    testing::spin_for(std::chrono::milliseconds(400));
    EXPECT_TRUE(s.rows("card_artnet").contains("пакетов:  412")) << "read while out of sight";
}

QImage rendered(const QString& text, const QFont& font) {
    QImage image(64, 32, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, text);
    return image;
}

// The agent's own font adds the power sign and takes nothing else: the
// status dots and the text draw as the desktop's fonts draw them.
TEST(PageStatus, ThePowerSignShowsWithoutTakingOtherCharacters) {
    Screen s;
    const QFont plain = s.button("quick_blackout")->font();
    EXPECT_EQ(s.button("quick_blackout")->text(), "⏻ Blackout");
    QFont desktop = plain;
    desktop.setFamilies({});
    desktop.setFamily(QFont().family());
    const QFont with_sign = with_power_sign(desktop);
    EXPECT_EQ(plain.families(), with_sign.families()) << "the button uses the sign's font";
    const QImage missing = rendered(QString(QChar(0xE000)), with_sign);  // nobody's glyph
    EXPECT_NE(rendered("⏻", with_sign), missing) << "the sign draws as a missing glyph";
    EXPECT_NE(rendered("⏻", with_sign), rendered(" ", with_sign)) << "the sign draws nothing";
    for (const QString& other : {QStringLiteral("🟢"), QStringLiteral("🔴"),
                                 QStringLiteral("Blackout"), QStringLiteral("Замер")})
        EXPECT_EQ(rendered(other, with_sign), rendered(other, desktop)) << other.toStdString();
}

TEST(PageStatus, JournalIsNewestFirstAndBounded) {
    Screen s;
    auto* journal = s.page.findChild<QListWidget*>("journal");
    s.hub.log("a", "ok");
    s.hub.log("b", "bad");
    s.hub.log("c");
    ASSERT_EQ(journal->count(), 3);
    EXPECT_TRUE(journal->item(0)->text().endsWith("  c"));
    EXPECT_TRUE(journal->item(2)->text().endsWith("  a"));
    EXPECT_EQ(journal->item(0)->text().size(), 8 + 2 + 1) << "HH:MM:SS, two spaces, the text";
    for (int i = 0; i < PageStatus::kJournalLines + 10; ++i)
        s.hub.log(QString::number(i));
    EXPECT_EQ(journal->count(), PageStatus::kJournalLines);
    EXPECT_TRUE(journal->item(0)->text().endsWith(
        QStringLiteral("  %1").arg(PageStatus::kJournalLines + 9)));
}

// The lines share one width, the newest one's: an older, longer line is cut
// short on screen and readable whole in its tooltip.
TEST(PageStatus, ALongLineStaysReadableUnderAShorterNewerOne) {
    Screen s;
    auto* journal = s.page.findChild<QListWidget*>("journal");
    const QString detail(300, QChar(u'ж'));
    s.hub.log(detail, "bad");
    s.hub.log("ok", "ok");
    // The tooltip as Qt renders it (it takes any tooltip that looks like
    // markup as rich text, so the line is escaped into a paragraph).
    // The view asks the model, not the item, when the pointer rests.
    const QString shown = journal->model()->index(1, 0).data(Qt::ToolTipRole).toString();
    EXPECT_EQ(shown, journal->item(1)->toolTip());
    QTextDocument tooltip;
    tooltip.setHtml(shown);
    EXPECT_TRUE(tooltip.toPlainText().endsWith(detail));
    EXPECT_EQ(tooltip.toPlainText(), journal->item(1)->text());
}

TEST(PageStatus, QuickActionsOnlyAskTheHub) {
    Screen s;
    QSignalSpy blackout(&s.hub, &AppState::blackoutRequested);
    QSignalSpy measure(&s.hub, &AppState::measureRequested);
    s.button("quick_blackout")->click();
    EXPECT_EQ(blackout.count(), 1);
    s.hub.set_spectrometer(Record::parse(R"({"connected": true})"));
    s.button("quick_measure")->click();
    EXPECT_EQ(measure.count(), 1);
}

}  // namespace
}  // namespace tavrelo
