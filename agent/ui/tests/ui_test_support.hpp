#pragma once
#include <QAction>
#include <QCoreApplication>
#include <QThread>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tavrelo/config/config.hpp"
#include "tavrelo/ui/main_window.hpp"
#include "tavrelo/write_queue.hpp"

namespace tavrelo::testing {

// Runs the event loop until `done()` holds or `limit` passes; its result.
template <typename Pred>
bool spin_until(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return done();
}

// Lets the disk writer write what it was handed and the answers reach the
// UI thread: what a screen saved is then on disk and its outcome reported.
inline void settle_writes() {
    flush_writers(std::chrono::seconds(10));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Runs the event loop for `span`, for what must not happen meanwhile.
inline void spin_for(std::chrono::milliseconds span) {
    spin_until([] { return false; }, span);
}

inline QStringList status_texts(MainWindow& window) {
    QStringList texts;
    for (QLabel* label : window.statusBar()->findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

inline QAction* tray_action(MainWindow& window, const QString& text) {
    for (QAction* action : window.tray()->contextMenu()->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Today's daily log of the test's agent home, once the disk writer has
// written what it was handed.
inline std::string todays_log() {
    flush_writers(std::chrono::seconds(10));
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(config::LOGS_DIR())) {
        std::ifstream in(entry.path(), std::ios::binary);
        text += std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return text;
}

inline std::size_t count(const std::string& haystack, const std::string& needle) {
    std::size_t n = 0;
    for (auto pos = haystack.find(needle); pos != std::string::npos;
         pos = haystack.find(needle, pos + 1))
        ++n;
    return n;
}

// The configuration every widget test starts from: the Art-Net stream goes
// to this machine, never to the default broadcast address.
inline constexpr char kLoopbackConfig[] = R"({"artnet": {"host": "127.0.0.1"}})";

inline void write_config(const std::string& text) {
    std::filesystem::create_directories(config::HOME());
    std::ofstream(config::CONFIG_PATH(), std::ios::binary | std::ios::trunc) << text;
}

}  // namespace tavrelo::testing
