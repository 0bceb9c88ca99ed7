#include "tavrelo/ui/config_save.hpp"

#include <QPointer>

#include <chrono>
#include <exception>
#include <string>
#include <utility>

#include "tavrelo/handover.hpp"
#include "tavrelo/write_queue.hpp"

namespace tavrelo {
namespace {

void report_failure(AppState* hub, const QString& error) {
    hub->log(QStringLiteral("настройки не сохранены: ") + error, QStringLiteral("bad"));
}

}  // namespace

void save_config(AppState* hub, const config::Json& cfg, QObject* receiver, SaveDone then) {
    handover_detail::ensure_ui_gate();
    // Runs on the UI thread with the outcome, file written or not.
    auto finish = [hub = QPointer<AppState>(hub), receiver = QPointer<QObject>(receiver),
                   wanted_receiver = receiver != nullptr,
                   then = std::move(then)](const std::string& error) {
        if (!hub)
            return;
        if (!error.empty())
            report_failure(hub, QString::fromStdString(error));
        if (then && (!wanted_receiver || receiver))
            then(error.empty());
    };
    auto deliver = [finish = std::move(finish)](const std::string& error) {
        handover_detail::post_to_ui([finish, error] { finish(error); });
    };
    // The credential store may wait for a person on the saver; the file
    // then goes to the disk writer like every other write.
    config_saver().post("agent.json (хранилище ключей)", [cfg, deliver] {
        config::PreparedSave prepared;
        try {
            prepared = config::prepare_save(cfg);
        } catch (const std::exception& e) {
            deliver(e.what());
            return std::string();
        }
        std::string what = prepared.path.string();
        disk_writer().post(
            std::move(what),
            [prepared = std::move(prepared)] {
                config::write_prepared(prepared);
                return std::string();
            },
            deliver);
        return std::string();
    });
}

void write_on_disk(std::string what, std::function<std::string()> write, QObject* receiver,
                   WriteDone done) {
    handover_detail::ensure_ui_gate();
    disk_writer().post(std::move(what), std::move(write),
                       [receiver = QPointer<QObject>(receiver),
                        done = std::move(done)](const std::string& error) {
                           handover_detail::post_to_ui([receiver, done, error] {
                               if (receiver && done)
                                   done(error);
                           });
                       });
}

void write_daily_log(const QString& text, const QString& tag) {
    const auto when = std::chrono::system_clock::now();
    const std::string line = (tag + QStringLiteral(": ") + text).toStdString();
    disk_writer().post("daily log", [line, when] {
        config::log_at(line, "info", when);
        return std::string();
    });
}

}  // namespace tavrelo
