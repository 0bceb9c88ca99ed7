#pragma once
// One agent per agent home. Two agents on one home would both drive the rig
// at 40 Hz, both write agent.json and the daily log, and both speak to the
// broker as the same site; so the first start holds a lock in the home and
// listens for later starts, which ask it to show its window and leave.
//
// The listening socket lives in a directory only this user can enter: the
// session's runtime directory ($XDG_RUNTIME_DIR), else "run/" in the agent
// home, each used only when it is the user's own with mode 0700. A name in
// a shared folder such as /tmp could be taken first by another account,
// and a later start would then report a window shown that it never reached.
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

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
    // Why the owner could not listen for later starts, "" when it does.
    const QString& listen_failure() const { return listen_failure_; }

  private:
    void _listen();
    void _on_connection();

    std::filesystem::path home_;
    QLockFile lock_;
    std::unique_ptr<QLocalServer> server_;
    QString listen_failure_;
};

// Where the owner of `home` may listen, in the order it tries them: the
// same for every spelling of the same directory. `private_only` keeps only
// those in a directory that is this user's own and closed to others.
std::vector<QString> instance_socket_paths(const std::filesystem::path& home, bool private_only);

// Removes what saves killed half-way left beside agent.json
// ("agent.json.tmp-*"). Only the agent that holds the home may do this: a
// second agent's save under way would lose its file.
void remove_stale_temporaries(const std::filesystem::path& home);

}  // namespace tavrelo::app
