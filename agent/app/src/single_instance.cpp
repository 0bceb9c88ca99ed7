#include "single_instance.hpp"

#include <QCryptographicHash>
#include <QLocalSocket>

#include <string>
#include <system_error>

namespace tavrelo::app {
namespace {

constexpr char kLockName[] = "agent.lock";
constexpr char kShowRequest[] = "show\n";
constexpr int kAskTimeoutMs = 3000;
constexpr char kTemporaryPrefix[] = "agent.json.tmp-";

std::filesystem::path canonical_or_same(const std::filesystem::path& home) {
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::weakly_canonical(home, ec);
    return ec ? home : real;
}

}  // namespace

QString instance_server_name(const std::filesystem::path& home) {
    // Socket paths are short (108 bytes); a home's path need not be.
    const QByteArray path = QByteArray::fromStdString(canonical_or_same(home).string());
    const QByteArray digest = QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex();
    return QStringLiteral("tavrelo-agent-") + QString::fromLatin1(digest.left(24));
}

SingleInstance::SingleInstance(const std::filesystem::path& home, QObject* parent)
    : QObject(parent),
      home_(home),
      lock_(QString::fromStdString((home / kLockName).string())),
      server_name_(instance_server_name(home)) {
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
    server_ = std::make_unique<QLocalServer>();
    // Only this user may ask; a socket left by a killed owner goes first
    // (we hold the lock, so nobody else listens on it).
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(server_name_);
    if (!server_->listen(server_name_))
        return;  // the agent runs; a later start just cannot raise it
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::_on_connection);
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
    QLocalSocket socket;
    socket.connectToServer(server_name_);
    if (!socket.waitForConnected(kAskTimeoutMs))
        return false;
    socket.write(kShowRequest);
    if (!socket.waitForBytesWritten(kAskTimeoutMs))
        return false;
    // The owner hangs up once it has read the request.
    socket.waitForDisconnected(kAskTimeoutMs);
    return true;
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
