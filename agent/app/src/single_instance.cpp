#include "single_instance.hpp"

#include <QCryptographicHash>
#include <QLocalSocket>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace tavrelo::app {
namespace {

constexpr char kLockName[] = "agent.lock";
constexpr char kShowRequest[] = "show\n";
constexpr int kAskTimeoutMs = 3000;
constexpr char kTemporaryPrefix[] = "agent.json.tmp-";
constexpr char kRunDir[] = "run";
constexpr char kSocketName[] = "agent.sock";
// sun_path holds 108 bytes with its terminating zero.
constexpr std::size_t kMaxSocketPath = 108;

std::filesystem::path canonical_or_same(const std::filesystem::path& home) {
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::weakly_canonical(home, ec);
    return ec ? home : real;
}

}  // namespace

namespace {

// A directory that only this user can enter and change: ours, not a
// symbolic link, mode 0700 (or stricter).
bool private_directory(const std::filesystem::path& dir) {
    struct stat info {};
    return ::lstat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

}  // namespace

std::vector<QString> instance_socket_paths(const std::filesystem::path& home, bool private_only) {
    const std::filesystem::path real = canonical_or_same(home);
    const QByteArray path = QByteArray::fromStdString(real.string());
    const QByteArray digest = QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex();
    std::vector<std::filesystem::path> candidates;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime != nullptr && std::filesystem::path(runtime).is_absolute()) {
        candidates.push_back(std::filesystem::path(runtime) /
                             ("tavrelo-agent-" + digest.left(24).toStdString()));
    }
    candidates.push_back(real / kRunDir / kSocketName);
    std::vector<QString> paths;
    for (const std::filesystem::path& candidate : candidates) {
        if (candidate.string().size() >= kMaxSocketPath)
            continue;  // no socket takes so long a name
        if (private_only && !private_directory(candidate.parent_path()))
            continue;
        paths.push_back(QString::fromStdString(candidate.string()));
    }
    return paths;
}

SingleInstance::SingleInstance(const std::filesystem::path& home, QObject* parent)
    : QObject(parent), home_(home), lock_(QString::fromStdString((home / kLockName).string())) {
    // Only a dead owner makes a lock stale, never its age: an agent runs for
    // weeks.
    lock_.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Claim SingleInstance::claim() {
    std::error_code ec;
    std::filesystem::create_directories(home_, ec);
    if (lock_.tryLock(0)) {
        _listen();
        return Claim::Owner;
    }
    return lock_.error() == QLockFile::LockFailedError ? Claim::Taken : Claim::Unlocked;
}

void SingleInstance::_listen() {
    // The home's own folder for the socket, closed to others.
    const std::filesystem::path run = canonical_or_same(home_) / kRunDir;
    std::error_code ec;
    if (std::filesystem::create_directory(run, ec) || std::filesystem::is_directory(run, ec))
        ::chmod(run.c_str(), 0700);
    const std::vector<QString> paths = instance_socket_paths(home_, true);
    if (paths.empty()) {
        listen_failure_ = QStringLiteral("нет закрытой для других папки для сокета (ни "
                                         "$XDG_RUNTIME_DIR, ни %1 с правами 0700)")
                              .arg(QString::fromStdString(run.string()));
        return;
    }
    for (const QString& path : paths) {
        auto server = std::make_unique<QLocalServer>();
        server->setSocketOptions(QLocalServer::UserAccessOption);
        // A socket left by a killed owner goes first (we hold the lock, so
        // nobody else listens on it, and nobody else can enter the folder).
        QLocalServer::removeServer(path);
        if (server->listen(path)) {
            server_ = std::move(server);
            connect(server_.get(), &QLocalServer::newConnection, this,
                    &SingleInstance::_on_connection);
            listen_failure_.clear();
            return;
        }
        listen_failure_ = path + QStringLiteral(": ") + server->errorString();
    }
}

void SingleInstance::_on_connection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine())
                return;
            const QByteArray line = socket->readLine(sizeof(kShowRequest));
            if (line == kShowRequest && on_show_request)
                on_show_request();
            socket->disconnectFromServer();
        });
    }
}

bool SingleInstance::ask_owner_to_show() {
    // Only sockets in folders no other account can enter: nobody else can
    // answer in the owner's place.
    for (const QString& path : instance_socket_paths(home_, true)) {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (!socket.waitForConnected(kAskTimeoutMs))
            continue;
        socket.write(kShowRequest);
        if (!socket.waitForBytesWritten(kAskTimeoutMs))
            continue;
        // The owner hangs up once it has read the request.
        socket.waitForDisconnected(kAskTimeoutMs);
        return true;
    }
    return false;
}

void remove_stale_temporaries(const std::filesystem::path& home) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(home, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kTemporaryPrefix, 0) == 0 && entry.is_regular_file(ec))
            std::filesystem::remove(entry.path(), ec);
    }
}

}  // namespace tavrelo::app
