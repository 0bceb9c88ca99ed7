#include "tavrelo/ui/config_save.hpp"

#include <QPointer>

#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "tavrelo/handover.hpp"
#include "tavrelo/write_queue.hpp"

namespace tavrelo {
namespace {

void report_failure(AppState* hub, const QString& error) {
    hub->log(QStringLiteral("настройки не сохранены: ") + error, QStringLiteral("bad"));
}

// The newest tree a save was asked for, and the password last handed to
// the store: what the file is written with once the store has answered.
struct LatestSave {
    std::mutex mutex;
    config::Json tree;
    std::optional<std::string> handed_password;
};

LatestSave& latest_save() {
    static LatestSave* latest = new LatestSave;  // never destroyed: writers may outlive main()
    return *latest;
}

std::string write_config_file(const config::Json& cfg) {
    try {
        config::write_prepared(config::prepare_file(cfg));
        return {};
    } catch (const std::exception& e) {
        return e.what();
    }
}

std::string password_of(const config::Json& cfg) {
    return config::get_string(cfg, "service", "mqtt_pass");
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
    LatestSave& latest = latest_save();
    bool keyring = false;
    bool store_busy = false;
    {
        std::lock_guard lock(latest.mutex);
        latest.tree = cfg;
        store_busy = latest.handed_password.has_value();
        keyring = config::password_sync_needed(cfg) && latest.handed_password != password_of(cfg);
        if (keyring)
            latest.handed_password = password_of(cfg);
    }
    const std::string what = config::CONFIG_PATH().string();
    // The file goes to the disk at once, the password where it is now: a
    // keyring waiting for its owner (up to a minute and a half) holds up
    // neither this save's file nor any later one's, and a quit meanwhile
    // still writes agent.json.
    if (!keyring && !store_busy) {
        disk_writer().post(what, [cfg] { return write_config_file(cfg); }, deliver);
        return;
    }
    if (!keyring) {
        // Only the word that it is done waits for the store's step before
        // it, so that saves are answered in the order they were asked for.
        auto outcome = std::make_shared<std::string>();
        disk_writer().post(what, [cfg] { return write_config_file(cfg); },
                           [outcome](const std::string& error) { *outcome = error; });
        // Unnamed: no write of its own is left undone if it never runs.
        config_saver().post(std::string(), [outcome, deliver] {
            disk_writer().post(
                std::string(), [] { return std::string(); },
                [outcome, deliver](const std::string&) { deliver(*outcome); });
            return std::string();
        });
        return;
    }
    disk_writer().post(what, [cfg] { return write_config_file(cfg); });
    // The store's step, and the file again with what the store made of the
    // password (moved out of the file, or kept there), from the newest tree.
    config_saver().post("agent.json (хранилище ключей)", [cfg, deliver, what] {
        try {
            config::sync_password(cfg);
        } catch (const std::exception& e) {
            deliver(e.what());
            return std::string();
        }
        {
            std::lock_guard lock(latest_save().mutex);
            latest_save().handed_password.reset();
        }
        disk_writer().post(
            what,
            [] {
                config::Json newest;
                {
                    std::lock_guard lock(latest_save().mutex);
                    newest = latest_save().tree;
                }
                return write_config_file(newest);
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
