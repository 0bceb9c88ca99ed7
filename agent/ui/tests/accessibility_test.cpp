// What a screen reader, and a tour of the window by accessible names, needs
// of every form and window: each captioned field carries its caption (as its
// name or as the label it is labelled by), and each window of its own has
// the role of a window.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QFormLayout>
#include <QLabel>
#include <QLayout>
#include <QStackedWidget>

#include <memory>

#include "tavrelo/ui/app_state.hpp"
#include "tavrelo/ui/pages/analysis_window.hpp"
#include "tavrelo/ui/pages/series_window.hpp"
#include "ui_test_support.hpp"

namespace tavrelo {
namespace {

// A form cell holds either one widget, returned as it is even if it is a button, or a nested
// layout, searched one level deep. Buttons beside a field in such a layout are left out, so the
// row's caption is not demanded of them. A missing cell gives an empty list.
std::vector<QWidget*> fields_of(QLayoutItem* item) {
    if (item == nullptr)
        return {};
    if (item->widget() != nullptr)
        return {item->widget()};
    std::vector<QWidget*> fields;
    if (QLayout* layout = item->layout()) {
        for (int i = 0; i < layout->count(); ++i) {
            // A spacer or a further nested layout has no widget of its own, so the null check has
            // to come before the cast result is used to let an item in.
            QWidget* widget = layout->itemAt(i)->widget();
            if (widget != nullptr && qobject_cast<QAbstractButton*>(widget) == nullptr)
                fields.push_back(widget);
        }
    }
    return fields;
}

// Two ways to pass: by name or by relation. A caption "A / B" accepts the names "A / B", "A" and
// "B", so two fields can share one row. Callers pass a caption with text, since an empty one would
// match a field that has no name.
bool labelled_by(QWidget* field, QLabel* caption) {
    QAccessibleInterface* own = QAccessible::queryAccessibleInterface(field);
    if (own == nullptr)
        return false;
    const QString name = own->text(QAccessible::Name);
    if (name == caption->text() || caption->text().split(QStringLiteral(" / ")).contains(name))
        return true;
    QAccessibleInterface* label = QAccessible::queryAccessibleInterface(caption);
    // Comparing pointers works because Qt caches one accessible interface per object: the label
    // found through the relation is the very one queried above.
    for (const auto& [other, relation] : own->relations(QAccessible::Label)) {
        if (other == label)
            return true;
    }
    return false;
}

// "caption → field" for every captioned field under `root` that a screen
// reader would announce without its caption; and how many were looked at.
std::pair<QStringList, int> unnamed_fields(QWidget* root) {
    QStringList unnamed;
    int seen = 0;
    // The search for forms is recursive and takes in hidden pages, so nothing has to be shown or
    // clicked first.
    for (QFormLayout* form : root->findChildren<QFormLayout*>()) {
        for (int row = 0; row < form->rowCount(); ++row) {
            QLayoutItem* label_item = form->itemAt(row, QFormLayout::LabelRole);
            // A row may have no label item, or a label that is not a QLabel; both end as a null
            // caption and the row is skipped, uncounted in `seen`.
            auto* caption = label_item ? qobject_cast<QLabel*>(label_item->widget()) : nullptr;
            if (caption == nullptr || caption->text().isEmpty())
                continue;
            for (QWidget* field : fields_of(form->itemAt(row, QFormLayout::FieldRole))) {
                ++seen;
                if (!labelled_by(field, caption))
                    unnamed << caption->text() + QStringLiteral(" → ") + field->objectName();
            }
        }
    }
    return {unnamed, seen};
}

// A dialog is announced as a window of its own too, so either role passes; a widget without an
// accessible interface fails.
bool has_window_role(QWidget* window) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(window);
    return iface != nullptr &&
           (iface->role() == QAccessible::Window || iface->role() == QAccessible::Dialog);
}

class AccessibilityTest : public ::testing::Test {
  protected:
    void SetUp() override { testing::write_config(testing::kLoopbackConfig); }
};

TEST_F(AccessibilityTest, EveryCaptionedFieldOfTheFiveScreensCarriesItsCaption) {
    MainWindow window;
    auto* stack = window.findChild<QStackedWidget*>(QStringLiteral("stack"));
    ASSERT_EQ(stack->count(), 5);
    int fields = 0;
    for (int i = 0; i < stack->count(); ++i) {
        // Each page is walked by itself, so that a failure names the page as well as the field.
        const auto [unnamed, seen] = unnamed_fields(stack->widget(i));
        EXPECT_TRUE(unnamed.isEmpty()) << stack->widget(i)->objectName().toStdString() << ": "
                                       << unnamed.join(QStringLiteral("; ")).toStdString();
        fields += seen;
    }
    // The Spectrometer, Art-Net, Service and Settings forms: a walk that
    // found nothing would prove nothing.
    EXPECT_GE(fields, 17);
}

// labelled_by accepts either part of a shared caption for either field, so swapped names would
// pass the walk above. Here each part is tied to its field: "Порт" to node_port and "Universe" to
// universe.
TEST_F(AccessibilityTest, TheTwoFieldsOfOneRowAreNamedByTheirPartsOfTheCaption) {
    MainWindow window;
    QWidget* port = window.findChild<QWidget*>(QStringLiteral("node_port"));
    QWidget* universe = window.findChild<QWidget*>(QStringLiteral("universe"));
    ASSERT_NE(port, nullptr);
    ASSERT_NE(universe, nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(port)->text(QAccessible::Name), "Порт");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(universe)->text(QAccessible::Name),
              "Universe");
    QWidget* host = window.findChild<QWidget*>(QStringLiteral("node_host"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(host)->text(QAccessible::Name), "Адрес узла");
}

TEST_F(AccessibilityTest, EveryWindowHasTheRoleOfAWindow) {
    MainWindow window;
    AppState hub;
    HistoryEntry entry;
    entry.path = config::HOME() / "measurements" / "spec-20261218-101500.json";
    entry.measured_at = "2026-12-18 10:15:00";
    // `hub` is declared before the window that is given its address, so it is destroyed after it.
    auto analysis = std::make_unique<AnalysisWindow>(&hub, entry,
                                                     std::vector<AnalysisWindow::Overlay>{},
                                                     AnalysisWindow::Site{});
    const auto [unnamed, seen] = unnamed_fields(analysis.get());
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(QStringLiteral("; ")).toStdString();
    (void)seen;
    // The series window's plan: every field of both kinds named.
    SeriesWindow* series = window._open_series();
    const auto [series_unnamed, series_seen] = unnamed_fields(series);
    EXPECT_TRUE(series_unnamed.isEmpty())
        << series_unnamed.join(QStringLiteral("; ")).toStdString();
    EXPECT_GE(series_seen, 14);
    EXPECT_TRUE(has_window_role(series));

    int windows = 0;
    // Hidden windows are listed here as well, so nothing needs show(). The type filter drops
    // menus, tooltips and other popups, which are top-level widgets but not windows in this sense.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = top->windowType();
        if (type != Qt::Window && type != Qt::Dialog)
            continue;
        ++windows;
        EXPECT_TRUE(has_window_role(top)) << top->metaObject()->className() << " "
                                          << top->objectName().toStdString();
    }
    // Guards against an empty sweep, which would pass without checking a window. The analysis
    // window is then checked by itself, whether or not the filter let it through.
    EXPECT_GE(windows, 2);
    EXPECT_TRUE(has_window_role(analysis.get()));
}

}  // namespace
}  // namespace tavrelo
