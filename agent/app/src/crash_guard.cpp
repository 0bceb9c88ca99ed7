#include <QApplication>
#include <QMessageBox>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "report_files.hpp"
#include "tavrelo/app/failure_report.hpp"
#include "tavrelo/app/startup.hpp"
#include "tavrelo/config/config.hpp"

namespace tavrelo::app {
namespace {

// The box shows the tail of the report: the exception and the innermost
// frames are what a developer needs first.
constexpr std::size_t kBoxCharacters = 1500;

bool env_set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Whether a person could see a message box. Offscreen and minimal platforms
// have no screen, and without a display Qt would abort while starting.
bool display_exists() {
    if (const char* platform = std::getenv("QT_QPA_PLATFORM"); platform != nullptr) {
        if (std::strncmp(platform, "offscreen", 9) == 0 ||
            std::strncmp(platform, "minimal", 7) == 0) {
            return false;
        }
        if (*platform != '\0')
            return true;
    }
#if defined(Q_OS_LINUX) || defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    return env_set("DISPLAY") || env_set("WAYLAND_DISPLAY");
#else
    return true;
#endif
}

void show_crash_box(const std::string& report) {
    if (!display_exists())
        return;
    try {
        static int argc = 0;
        static char* argv[] = {nullptr};
        std::unique_ptr<QApplication> own_app;
        if (QCoreApplication::instance() == nullptr)
            own_app = std::make_unique<QApplication>(argc, argv);
        QMessageBox::critical(
            nullptr, QString::fromUtf8(config::APP_NAME) + QStringLiteral(" — не запустился"),
            QString::fromStdString(crash_box_text(report)), QMessageBox::Ok);
    } catch (...) {
    }
}

int handle_crash(const std::filesystem::path& agent_home, const std::string& report) {
    write_report_file(agent_home, "crash.log",
                      std::string(config::APP_NAME) + " crash " + local_stamp() + "\n" + report);
    print_report(report + "\n");
    show_crash_box(report);
    return 1;
}

// Where the terminate handler writes; set by run() before anything can fail.
std::filesystem::path& terminate_home() {
    static std::filesystem::path home;
    return home;
}

// An exception that escapes a Qt slot, a timer or a noexcept function ends
// the process through std::terminate, past run()'s catch: this handler
// makes that end leave the same report. The window may be half torn down,
// so no box here.
[[noreturn]] void on_terminate() {
    std::string report;
    if (std::current_exception()) {
        report = report_current_exception();
    } else {
        report = report_failure("std::terminate", "called without an active exception");
    }
    write_report_file(terminate_home(), "crash.log",
                      std::string(config::APP_NAME) + " crash " + local_stamp() + "\n" + report);
    print_report(report + "\n");
    std::abort();
}

}  // namespace

std::string crash_box_text(const std::string& report) {
    return "Отправьте этот текст разработчику:\n\n" + last_characters(report, kBoxCharacters);
}

int run(const std::function<int()>& main, const std::filesystem::path& agent_home) {
    terminate_home() = agent_home;
    std::set_terminate(on_terminate);
    std::string report;
    try {
        return main();
    } catch (...) {
        report = report_current_exception();
    }
    return handle_crash(agent_home, report);
}

int run(int argc, char** argv) {
    return run([&] { return app_main(argc, argv); }, own_agent_home());
}

}  // namespace tavrelo::app
