// Time from the start of this process to the main window shown on screen
// (exposed), through the same steps as the agent's start. Prints one line.
#include <unistd.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tavrelo/config/config.hpp"
#include "tavrelo/ui/icons.hpp"
#include "tavrelo/ui/main_window.hpp"
#include "tavrelo/write_queue.hpp"

namespace {

// Seconds since this process was started by the kernel (field 22 of
// /proc/self/stat, in clock ticks since boot), so that the dynamic loader
// and static initialisation are counted too.
double seconds_since_process_start() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i)
        fields >> field;
    const double started = std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9 - started;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(tavrelo::config::APP_NAME));
    const QIcon icon = tavrelo::app_icon();
    if (!icon.isNull())
        QApplication::setWindowIcon(icon);
    tavrelo::MainWindow window;
    window.show();
    QElapsedTimer guard;
    guard.start();
    while (!(window.windowHandle() && window.windowHandle()->isExposed()) &&
           guard.elapsed() < 10000) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    QApplication::processEvents();
    std::printf("main window shown %.3f s after process start (platform %s)\n",
                seconds_since_process_start(), qPrintable(QGuiApplication::platformName()));
    // What the window handed to the disk writer is written before the
    // home and the statics it uses go away.
    tavrelo::flush_writers(std::chrono::seconds(60));
    return 0;
}
