#pragma once
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tavrelo/config/config.hpp"
#include "tavrelo/ui/main_window.hpp"

namespace tavrelo::testing {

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

// Today's daily log of the test's agent home.
inline std::string todays_log() {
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

inline void write_config(const std::string& text) {
    std::filesystem::create_directories(config::HOME());
    std::ofstream(config::CONFIG_PATH(), std::ios::binary | std::ios::trunc) << text;
}

}  // namespace tavrelo::testing
