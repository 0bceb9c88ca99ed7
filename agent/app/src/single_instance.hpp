#pragma once
// One agent per agent home. Two agents on one home would both drive the rig
// at 40 Hz, both write agent.json and the daily log, and both speak to the
// broker as the same site; so the first start holds a lock in the home and
// listens for later starts, which ask it to show its window and leave.
#include <filesystem>
#include <functional>
#include <memory>

#include <QLocalServer>
#include <QLockFile>
#include <QObject>

namespace tavrelo::app {

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    explicit SingleInstance(const std::filesystem::path& home, QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Claim {
        Owner,     // this process holds the home
        Taken,     // another running agent holds it
        Unlocked,  // the lock could not be made (a read-only home): run anyway
    };
    // Takes the home's lock. A lock whose agent no longer runs (killed,
    // crashed, the machine lost power) is stale and taken over.
    Claim claim();

    // For a later start: asks the agent that holds the home to show its
    // window; true when it took the request.
    bool ask_owner_to_show();

    // Later starts' requests to show the window arrive here (owner only).
    std::function<void()> on_show_request;

  private:
    void _listen();
    void _on_connection();

    std::filesystem::path home_;
    QLockFile lock_;
    QString server_name_;
    std::unique_ptr<QLocalServer> server_;
};

// The name of the local socket the owner of `home` listens on: the same for
// every spelling of the same directory.
QString instance_server_name(const std::filesystem::path& home);

// Removes what saves killed half-way left beside agent.json
// ("agent.json.tmp-*"). Only the agent that holds the home may do this: a
// second agent's save under way would lose its file.
void remove_stale_temporaries(const std::filesystem::path& home);

}  // namespace tavrelo::app
