// The crash guard around the real window, offscreen (one QApplication for
// the process, made by the test main).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include "tavrelo/app/startup.hpp"
#include "tavrelo/ui/main_window.hpp"
#include "test_home.hpp"

namespace tavrelo::app {
namespace {

using GuardedWindow = testing::TempHome;

TEST_F(GuardedWindow, FailureWhileTheWindowIsBuiltEndsInCrashLogAndOne) {
    const int code = run(
        []() -> int {
            MainWindow window;
            throw std::out_of_range("screen index 7");
        },
        home);
    EXPECT_EQ(code, 1);
    const std::string log = read("crash.log");
    EXPECT_EQ(log.rfind("TAVRELO Vadozu crash ", 0), 0U);
    EXPECT_NE(log.find("std::out_of_range: screen index 7\n"), std::string::npos);
}

TEST_F(GuardedWindow, QuitFromTheTrayMenuEndsWithZeroAndNoCrashLog) {
    const int code = run(
        [] {
            MainWindow window;
            window.show();
            QTimer::singleShot(0, [&] {
                for (QAction* action : window.tray()->contextMenu()->actions()) {
                    if (action->text() == QStringLiteral("Выход"))
                        action->trigger();
                }
            });
            return QApplication::exec();
        },
        home);
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(std::filesystem::exists(home / "crash.log"));
}

}  // namespace
}  // namespace tavrelo::app
