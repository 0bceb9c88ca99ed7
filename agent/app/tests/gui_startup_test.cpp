// The crash guard around the real window, offscreen (one QApplication for
// the process, made by the test main).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QPushButton>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tavrelo/app/startup.hpp"
#include "tavrelo/ui/main_window.hpp"
#include "tavrelo/config/config.hpp"
#include "tavrelo/testing/scratch_dir.hpp"
#include "test_home.hpp"

namespace tavrelo::app {
namespace {

// The configuration goes to config::CONFIG_PATH() rather than into the fixture's `home`, where the
// guard puts crash.log. It has to be on disk before a test constructs MainWindow.
class GuardedWindow : public testing::TempHome {
  protected:
    void SetUp() override {
        TempHome::SetUp();
        // The window's Art-Net stream goes to this machine only.
        std::filesystem::create_directories(config::HOME());
        tavrelo::testing::spit(config::CONFIG_PATH(), R"({"artnet": {"host": "127.0.0.1"}})");
    }
};

// The throw comes after the constructor has returned, so unwinding destroys a complete window on
// its way to the guard's catch.
TEST_F(GuardedWindow, FailureWhileTheWindowIsBuiltEndsInCrashLogAndOne) {
    const int code = run(
        []() -> int {
            MainWindow window;
            throw std::out_of_range("screen index 7");
        },
        home);
    EXPECT_EQ(code, 1);
    const std::string log = read("crash.log");
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(log.rfind("TAVRELO Vadozu crash ", 0), 0U);
    EXPECT_NE(log.find("std::out_of_range: screen index 7\n"), std::string::npos);
}

TEST_F(GuardedWindow, QuitFromTheTrayMenuEndsWithZeroAndNoCrashLog) {
    const int code = run(
        [] {
            MainWindow window;
            window.show();
            // A zero timer fires only once exec() runs the event loop. Quitting before that would
            // have no effect, and exec() would then wait on.
            QTimer::singleShot(0, [&] {
                for (QAction* action : window.tray()->contextMenu()->actions()) {
                    // The action is found by its visible label; if the label changes, nothing here
                    // triggers the quit and exec() does not return.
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

TEST_F(GuardedWindow, QuitWhileASelfCheckWaitsForASilentServiceEndsWithZero) {
    // A listener that never answers: the check's request waits its whole
    // time-out on a worker while the operator quits.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays 0 from the zero initialisation, so the system picks a free one; getsockname()
    // below reads it back for the configuration.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    // The kernel completes connections from the backlog without accept(), so the client connects
    // and then gets no reply to its TLS handshake.
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::filesystem::create_directories(config::HOME());
    tavrelo::testing::spit(config::CONFIG_PATH(),
                           "{\"artnet\": {\"host\": \"127.0.0.1\"}, \"service\": {\"address\": "
                           "\"https://127.0.0.1:" +
                               std::to_string(ntohs(address.sin_port)) + "\"}}");

    const int code = run(
        [] {
            MainWindow window;
            window.show();
            window.findChild<QPushButton*>(QStringLiteral("selfcheck"))->click();
            // The 200 ms delay lets the click's request get under way before the quit. The
            // listener is closed only after run() returns, since closing it earlier could end the
            // wait being tested.
            QTimer::singleShot(200, [&] { window._really_quit(); });
            return QApplication::exec();
        },
        home);
    ::close(listener);
    std::filesystem::remove(config::CONFIG_PATH());
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(std::filesystem::exists(home / "crash.log"));
}

}  // namespace
}  // namespace tavrelo::app
