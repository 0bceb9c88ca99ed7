#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "quit_signals.hpp"
#include "single_instance.hpp"

#include "tavrelo/app/startup.hpp"
#include "tavrelo/command_line.hpp"
#include "tavrelo/config/config.hpp"
#include "tavrelo/ui/icons.hpp"
#include "tavrelo/ui/main_window.hpp"
#include "tavrelo/write_queue.hpp"

namespace tavrelo::app {
namespace {

// How long the end of the agent waits for the disk writer: long enough for
// a loaded disk, short enough that a dead one cannot hang the quit.
constexpr std::chrono::seconds kFinalFlush{5};

// Writes what the disk writer still holds; says on stderr what it could
// not, and then whether the writer is still busy.
bool flush_before_exit() {
    const std::vector<std::string> left = flush_writers(kFinalFlush);
    for (const std::string& what : left)
        std::cerr << "tavrelo-agent: не записано при выходе: " << what << "\n";
    return left.empty();
}

}  // namespace

int app_main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(config::APP_NAME));
    QApplication::setOrganizationName(QStringLiteral("TAVRELO"));
    const QIcon icon = app_icon();
    if (!icon.isNull())
        QApplication::setWindowIcon(icon);

    SingleInstance instance(config::HOME());
    switch (instance.claim()) {
        case SingleInstance::Claim::Taken: {
            const bool shown = instance.ask_owner_to_show();
            std::cerr << "tavrelo-agent: агент с папкой " << config::HOME().string()
                      << " уже запущен — "
                      << (shown ? "его окно показано" : "он не ответил, второй не запускается")
                      << "\n";
            return 0;
        }
        case SingleInstance::Claim::Owner:
            remove_stale_temporaries(config::HOME());
            if (!instance.listen_failure().isEmpty()) {
                std::cerr << "tavrelo-agent: второй запуск не сможет показать это окно: "
                          << instance.listen_failure().toStdString() << "\n";
            }
            break;
        case SingleInstance::Claim::Unlocked:
            break;
    }

    quit_on_termination_signals(&app);
    int status = 0;
    {
        MainWindow window;
        instance.on_show_request = [&window] { window.show_on_request(); };
        window.show();
        status = QApplication::exec();
    }
    if (!flush_before_exit()) {
        // A write stuck on the disk is still running on the writer's
        // thread: the usual exit would take apart the paths and the log it
        // is using under it and crash. End here instead.
        std::cerr.flush();
        std::_Exit(status);
    }
    return status;
}

namespace {

// Qt's own command-line options that the agent hands on, each with or
// without a value; Qt accepts them with one dash or two.
constexpr std::string_view kQtOptionsWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "display", "style",
    "stylesheet", "qwindowgeometry", "qwindowtitle", "qwindowicon", "session"};
constexpr std::string_view kQtFlags[] = {"reverse", "nograb", "dograb", "sync"};

bool listed(std::string_view name, const auto& names) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

}  // namespace

AgentCommand parse_agent_command_line(int argc, char** argv) {
    AgentCommand command;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--selftest") {
            command.action = AgentAction::Selftest;
            continue;
        }
        if (const auto standard = cli::standard_option(arg)) {
            return {*standard == cli::StandardOption::Help ? AgentAction::Help
                                                           : AgentAction::Version,
                    {}};
        }
        if (!cli::looks_like_option(arg))
            continue;
        std::string_view name = arg.substr(arg.rfind("--", 0) == 0 ? 2 : 1);
        if (const auto eq = name.find('='); eq != std::string_view::npos)
            name = name.substr(0, eq);
        if (listed(name, kQtFlags))
            continue;
        if (listed(name, kQtOptionsWithValue)) {
            if (arg.find('=') == std::string_view::npos)
                ++i;  // the value follows
            if (i < argc)
                continue;
        }
        return {AgentAction::BadOption, std::string(arg)};
    }
    return command;
}

std::string agent_help_text() {
    return "Использование: tavrelo-agent [ПАРАМЕТР]... [ПАРАМЕТР-QT]...\n"
           "Агент площадки TAVRELO Vadozu: спектрометр HPCS-330Pro, Art-Net и связь\n"
           "с сервисом лаборатории. Без параметров открывает окно.\n"
           "\n"
           "      --selftest  проверить составные части без окна и выйти (0 — всё в порядке)\n"
           "  -h, --help      показать эту справку и выйти\n"
           "  -V, --version   показать версию и выйти\n"
           "\n"
           "Параметры Qt передаются библиотеке: -platform ИМЯ, -display ДИСПЛЕЙ,\n"
           "-style ИМЯ, -stylesheet ФАЙЛ, -qwindowgeometry ГЕОМЕТРИЯ, -reverse и другие.\n"
           "\n"
           "Настройки, журналы и замеры: ~/.tavrelo-agent (или папка из TAVRELO_AGENT_HOME).\n"
           "Код выхода: 0 — успех, 1 — сбой, 2 — неверный параметр.\n";
}

}  // namespace tavrelo::app
