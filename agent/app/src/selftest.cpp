/*
 * Holds the self-test: named checks run in order until one throws. Returning normally is the only
 * sign of success; the checks written here turn a false condition into an exception through
 * require(), and the runner catches whatever escapes. The first failure is reported under the
 * check's name, and the later checks do not run.
 */
#include <QMetaObject>
#include <QWidget>
#include <stdexcept>

#include "report_files.hpp"
#include "tavrelo/app/failure_report.hpp"
#include "tavrelo/app/startup.hpp"
#include "tavrelo/config/config.hpp"
#include "tavrelo/ui/app_state.hpp"
#include "tavrelo/ui/widgets/spectrum_geometry.hpp"
#include "tavrelo/ui/widgets/status_rows.hpp"

#include "artnet/self_check.hpp"
#include "colorimetry/self_check.hpp"
#include "hpcs330pro/self_check.hpp"
#include "lightcalc/self_check.hpp"
#include "service_check/self_check.hpp"
#include "tavrelo/artnet_out/self_check.hpp"
#include "tavrelo/metrics/self_check.hpp"
#include "tavrelo/mqtt_link/self_check.hpp"
#include "tavrelo/spectrometer_dev/self_check.hpp"

namespace tavrelo::app {
namespace {

void require(bool condition, const char* what) {
    if (!condition)
        throw std::runtime_error(what);
}

void check_entry_point() {
    // Tells characters from bytes: the last two bytes would hold only "к".
    require(last_characters("ёжик", 2) == "ик", "crash report tail");
    require(!crash_box_text("x\n").empty(), "crash box text");
}

// The widget toolkit is linked and its meta-object system answers; no
// application object is created, so no display is needed.
void check_widget_toolkit() {
    require(std::string_view(QWidget::staticMetaObject.className()) == "QWidget",
            "Qt Widgets meta-object");
}

void check_configuration() {
    const config::Json& defaults = config::DEFAULTS();
    // The count is that of the top-level keys, so adding or removing one in the defaults means
    // changing this number too.
    require(defaults.is_object() && defaults.size() == 5, "configuration defaults");
    // Defaults are written as text, parsed back and laid over themselves; a value altered on the
    // way makes the comparison fail.
    const config::Json merged =
        config::deep_merge(defaults, config::parse_config_text(config::config_file_text(defaults)));
    require(merged == defaults, "configuration text round trip");
    require(!config::HOME().empty(), "agent home directory");
}

void check_state_hub() {
    AppState hub;
    QString seen;
    // Connected without a receiver object, so the lambda runs directly during the emit. No event
    // loop runs here, and `seen` must be set by the time log() returns.
    QObject::connect(&hub, &AppState::logLine,
                     [&](const QString& text, const QString&) { seen = text; });
    hub.log(QStringLiteral("selftest"));
    require(seen == QStringLiteral("selftest"), "state hub delivers log lines");
}

}  // namespace

std::vector<SelftestCheck> default_selftest_checks() {
    return {
        {"entry point", check_entry_point},
        {"widget toolkit", check_widget_toolkit},
        {"configuration and logs", check_configuration},
        {"state hub", check_state_hub},
        {"spectrum chart", chart::self_check},
        {"status card", status::self_check},
        {"colorimetry facility", colorimetry::self_check},
        {"quick metrics", metrics::self_check},
        {"service checks", service_check::self_check},
        {"MQTT link", mqtt_link::self_check},
        {"Art-Net sender", artnet_out::self_check},
        {"spectrometer connection", spectrometer_dev::self_check},
        {"ArtDmx packet builder", artnet::self_check},
        {"light-calculation library", lightcalc::self_check},
        {"spectrometer driver", hpcs::self_check},
    };
}

// An empty list passes with 0. An empty `run` counts as a failure, since calling it throws
// std::bad_function_call inside the try.
int selftest(const std::vector<SelftestCheck>& checks, const std::filesystem::path& agent_home) {
    for (const SelftestCheck& check : checks) {
        std::string report;
        try {
            check.run();
            continue;
        } catch (...) {
            // Must be built inside the handler, because report_current_exception() rethrows the
            // exception being handled.
            report = "self-test: " + check.name + "\n" + report_current_exception();
        }
        // stderr comes first and the file's result is ignored, so an unwritable home neither hides
        // the report nor changes the exit code.
        print_report(report);
        write_report_file(agent_home, "selftest-fail.log", report);
        return 1;
    }
    return 0;
}

int selftest() {
    return selftest(default_selftest_checks(), own_agent_home());
}

}  // namespace tavrelo::app
