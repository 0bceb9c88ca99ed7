// Close-to-tray on a real X screen with a tray host (run under
// with-xvfb-tray.sh).
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include "ui_test_support.hpp"

namespace tavrelo {
namespace {

class TrayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The wrapper starts the tray host beside this test; on a cold
        // machine it takes its selection a while after it started.
        ASSERT_TRUE(testing::spin_until([] { return QSystemTrayIcon::isSystemTrayAvailable(); },
                                        std::chrono::seconds(30)))
            << "the wrapper starts a tray host";
        testing::write_config(testing::kLoopbackConfig);
    }
};

TEST_F(TrayTest, CloseHidesInTheTrayAndQuitEndsTheLoopWithZero) {
    MainWindow window;
    window.show();
    ASSERT_TRUE(window.closes_to_tray());
    EXPECT_FALSE(window.close()) << "the close is refused";
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(testing::count(testing::todays_log(),
                             "[info] info: окно свернуто в трей (выход — через меню трея)\n"),
              1U);

    testing::tray_action(window, "Показать окно")->trigger();
    EXPECT_TRUE(window.isVisible());

    QTimer::singleShot(0, [&] { testing::tray_action(window, "Выход")->trigger(); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(TrayTest, WithMinimizeToTrayOffCloseEndsTheWindow) {
    testing::write_config(R"({"app": {"minimize_to_tray": false}, "artnet": {"host": "127.0.0.1"}})");
    MainWindow window;
    window.show();
    EXPECT_FALSE(window.closes_to_tray());
    EXPECT_TRUE(window.close());
    // The setting is read at each close: switching it on applies at once.
    window.cfg()["app"]["minimize_to_tray"] = true;
    window.show();
    EXPECT_TRUE(window.closes_to_tray());
}

}  // namespace
}  // namespace tavrelo
