// Text from outside the program reaches the operator as the characters that
// arrived: no label, tooltip or journal line takes it as markup, and control
// characters show as escapes.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QListWidget>
#include <QTextDocument>

#include "tavrelo/mqtt_link/mqtt_link.hpp"
#include "tavrelo/ui/pages/page_artnet.hpp"
#include "tavrelo/ui/widgets/plain_text.hpp"
#include "ui_test_support.hpp"

namespace tavrelo {
namespace {

TEST(VisibleControls, EscapesWhatWouldChangeTheLineAndKeepsEverythingElse) {
    struct Case {
        QString in;
        bool keep_line_breaks;
        QString out;
    };
    const Case cases[] = {
        {QStringLiteral("a\nb"), false, QStringLiteral("a\\nb")},
        {QStringLiteral("a\nb"), true, QStringLiteral("a\nb")},
        {QStringLiteral("a\r\nb\tc"), true, QStringLiteral("a\\r\nb\\tc")},
        {QStringLiteral("bell\u0007 nul") + QChar(0) + QStringLiteral("del\u007F"), false,
         QStringLiteral("bell\\x07 nul\\x00del\\x7F")},
        // C1 controls and a right-to-left override that would turn the
        // rest of the line around.
        {QStringLiteral("x\u0085y\u202Eevil"), false, QStringLiteral("x\\u{0085}y\\u{202E}evil")},
        // Markup, Cyrillic, symbols and characters beyond the BMP as they are.
        {QStringLiteral("<b>Замер</b> ⏻ 🟢 & &amp;"), false,
         QStringLiteral("<b>Замер</b> ⏻ 🟢 & &amp;")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(visible_controls(c.in, c.keep_line_breaks), c.out) << c.in.toStdString();
}

TEST(PlainTooltip, RendersAsTheTextItself) {
    const QString text = QStringLiteral("<img src=\"/etc/x.png\"> & <b>bold</b>");
    const QString tooltip = plain_tooltip(text);
    EXPECT_TRUE(Qt::mightBeRichText(tooltip)) << "Qt must not guess from our text";
    QTextDocument document;
    document.setHtml(tooltip);
    EXPECT_EQ(document.toPlainText(), text);
}

QString accessible_name(QLabel* label) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(label);
    return face ? face->text(QAccessible::Name) : label->text();
}

class OutsideTextTest : public ::testing::Test {
  protected:
    void SetUp() override { testing::write_config(testing::kLoopbackConfig); }
};

// Every kind of outside text fed at once, then every label of every screen
// read as a screen reader reads it.
TEST_F(OutsideTextTest, EveryLabelOfEveryScreenShowsItLiterally) {
    MainWindow window;
    AppState* hub = window.hub();

    hub->set_spectrometer(Record::parse(
        R"({"connected": true, "port": "/dev/<i>ttyACM0</i>", "model": "<b>XYZ</b>"})"));
    hub->set_service(Record::parse(R"({"connected": false, "address": "<a href='x'>lab</a>",
        "user": "<u>op</u>", "detail": "<img src=\"/etc/x.png\">нет\u0007"})"));
    emit window.link()->statusChanged(
        Record::parse(R"({"connected": false, "detail": "<h1>брокер</h1>"})"));
    hub->log(QStringLiteral("<font color=red>alarm</font>\r\nforged"), QStringLiteral("bad"));
    auto* artnet = window.findChild<PageArtNet*>();
    artnet->findChild<QComboBox*>(QStringLiteral("mode"))->setCurrentIndex(1);
    window._route_command(Record::parse(R"({"type": "set_levels", "channels": [
        {"universe": 0, "address": 1, "level": 0.5, "name": "<b>Red</b>"}]})"));
    QCoreApplication::processEvents();  // commands run on the next turn of the loop
    artnet->_refresh_view();
    hub->set_artnet(Record::parse(
        R"({"running": true, "mode": "<s>remote</s>", "flow": "<big>поток</big>", "packets": 1})"));

    QStringList shown;
    for (QLabel* label : window.findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText)
            << label->objectName().toStdString() << ": " << label->text().toStdString();
        shown << accessible_name(label);
    }
    const QString all = shown.join(QChar('\n'));
    for (const QString& literal : {
             QStringLiteral("модель:  <b>XYZ</b>"),
             QStringLiteral("порт:  /dev/<i>ttyACM0</i>"),
             QStringLiteral("адрес:  <a href='x'>lab</a>"),
             QStringLiteral("пользователь:  <u>op</u>"),
             QStringLiteral("статус:  <img src=\"/etc/x.png\">нет\\x07"),
             QStringLiteral("канал команд: <h1>брокер</h1>"),
             QStringLiteral("режим:  <s>remote</s>"),
             QStringLiteral("Art-Net: <big>поток</big>"),
         })
        EXPECT_TRUE(all.contains(literal)) << literal.toStdString() << "\nin:\n"
                                           << all.toStdString();

    auto* journal = window.findChild<QListWidget*>(QStringLiteral("journal"));
    QStringList lines;
    for (int i = 0; i < journal->count(); ++i) {
        QListWidgetItem* item = journal->item(i);
        lines << item->text();
        QTextDocument tooltip;
        tooltip.setHtml(item->toolTip());
        EXPECT_EQ(tooltip.toPlainText(), item->text());
    }
    const QString journal_text = lines.join(QChar('\n'));
    EXPECT_TRUE(journal_text.contains(QStringLiteral("<font color=red>alarm</font>\\r\\nforged")))
        << journal_text.toStdString();
    // A remote channel's name is in its row's field as it came.
    // (The table's cells are plain text: a view's delegate never renders markup.)
    auto* table = artnet->findChild<QTableView*>(QStringLiteral("channels"));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->model()->index(0, 1).data().toString(), QStringLiteral("<b>Red</b>"));
}

}  // namespace
}  // namespace tavrelo
