// gtest main for widget tests: one QApplication per process, and an agent
// home of its own so that the window's configuration and daily log land in
// a throw-away directory.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

int main(int argc, char** argv) {
    std::random_device rd;
    const auto home =
        std::filesystem::temp_directory_path() / ("tavrelo-ui-" + std::to_string(rd()));
    std::filesystem::create_directories(home);
    setenv("TAVRELO_AGENT_HOME", home.c_str(), 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::filesystem::remove_all(home);
    return result;
}
