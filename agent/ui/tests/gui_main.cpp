// gtest main for widget tests: one QApplication per process, and an agent
// home of its own so that the window's configuration and daily log land in
// a throw-away directory.
#include <gtest/gtest.h>

#include <QApplication>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include "tavrelo/testing/scratch_dir.hpp"
#include "tavrelo/write_queue.hpp"

int main(int argc, char** argv) {
    const tavrelo::testing::ScratchDir home("tavrelo-ui");
    setenv("TAVRELO_AGENT_HOME", home.path().c_str(), 1);
    // Every window's Art-Net listener on a port of its own: widget tests run
    // side by side, and another test's stream to 127.0.0.1:6454 would read
    // as a second controller.
    setenv("TAVRELO_ARTNET_LISTEN_PORT", "0", 1);
    // The same for the sACN listener of a window that speaks sACN.
    setenv("TAVRELO_SACN_LISTEN_PORT", "0", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Writes still under way would meet a removed home and the process's
    // statics taken apart.
    tavrelo::flush_writers(std::chrono::seconds(30));
    return result;
}
