#include "tavrelo/config/credential_store.hpp"

#include <qt6keychain/keychain.h>
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <future>
#include <memory>
#include <utility>

namespace tavrelo::config {
namespace {

// The thread that talks to the keyring. QtKeychain runs its jobs one after
// the other on the thread of the first job, and their D-Bus answers arrive
// there; a thread of its own with its own event loop lets every caller wait
// for an answer without spinning an event loop of its own. A nested loop on
// the UI thread ran timers, remote commands and worker results in the
// middle of a save, and a prompt answered after its bound was lost.
// Never stopped: a job may still wait for a prompt when the agent quits.
QObject* keyring_thread_context() {
    static QObject* context = [] {
        auto* thread = new QThread;
        thread->setObjectName(QStringLiteral("keyring"));
        auto* object = new QObject;
        object->moveToThread(thread);
        thread->start();
        return object;
    }();
    return context;
}

enum class Op { Read, Write, Remove };

// What a job answered: a read's secret ("" when nothing is stored), "" for
// a write or a removal that was done, nullopt when the store refused or
// could not be reached.
using Answer = std::optional<std::string>;

Answer answer_of(const QKeychain::Job& job, Op op) {
    const QKeychain::Error error = job.error();
    if (error == QKeychain::NoError) {
        if (op == Op::Read)
            return static_cast<const QKeychain::ReadPasswordJob&>(job).textData().toStdString();
        return std::string();
    }
    if (error == QKeychain::EntryNotFound && op != Op::Write)
        return std::string();
    return std::nullopt;
}

QKeychain::Job* make_job(Op op, const QString& service, const QString& key, const QString& secret) {
    QKeychain::Job* job = nullptr;
    switch (op) {
        case Op::Read:
            job = new QKeychain::ReadPasswordJob(service);
            break;
        case Op::Write: {
            auto* write = new QKeychain::WritePasswordJob(service);
            write->setTextData(secret);
            job = write;
            break;
        }
        case Op::Remove:
            job = new QKeychain::DeletePasswordJob(service);
            break;
    }
    job->setAutoDelete(false);
    job->setInsecureFallback(false);  // never a plain-text fallback file
    job->setKey(key);
    return job;
}

// Starts a job on the keyring thread; `done` runs there with its answer,
// however late it comes.
void start_job(Op op, const std::string& service, const std::string& key, const std::string& secret,
               std::function<void(Answer)> done) {
    QMetaObject::invokeMethod(
        keyring_thread_context(),
        [op, service = QString::fromStdString(service), key = QString::fromStdString(key),
         secret = QString::fromStdString(secret), done = std::move(done)] {
            QKeychain::Job* job = make_job(op, service, key, secret);
            QObject::connect(job, &QKeychain::Job::finished, job, [job, op, done] {
                job->deleteLater();
                done(answer_of(*job, op));
            });
            job->start();
        },
        Qt::QueuedConnection);
}

}  // namespace

void CredentialStore::read_async(std::function<void(std::optional<std::string>)> done) {
    done(read());
}

void CredentialStore::write_async(const std::string& secret, std::function<void(bool)> done) {
    done(write(secret));
}

std::string credential_key_for(const std::string& home) {
    return "mqtt_pass@" + home;
}

KeychainStore::KeychainStore(std::string service, std::string key, std::chrono::milliseconds bound)
    : service_(std::move(service)), key_(std::move(key)), bound_(bound) {}

std::optional<std::string> KeychainStore::run(int op, const std::string& secret) {
    if (QCoreApplication::instance() == nullptr)
        return std::nullopt;
    auto answer = std::make_shared<std::promise<Answer>>();
    std::future<Answer> future = answer->get_future();
    start_job(static_cast<Op>(op), service_, key_, secret,
              [answer](Answer a) { answer->set_value(std::move(a)); });
    // Past the bound the job goes on and the next one queues behind it:
    // a prompt answered late still does what was asked.
    if (future.wait_for(bound_) != std::future_status::ready)
        return std::nullopt;
    return future.get();
}

std::optional<std::string> KeychainStore::read() {
    return run(static_cast<int>(Op::Read), {});
}

bool KeychainStore::write(const std::string& secret) {
    return run(static_cast<int>(Op::Write), secret).has_value();
}

bool KeychainStore::remove() {
    return run(static_cast<int>(Op::Remove), {}).has_value();
}

void KeychainStore::read_async(std::function<void(std::optional<std::string>)> done) {
    if (QCoreApplication::instance() == nullptr) {
        done(std::nullopt);
        return;
    }
    start_job(Op::Read, service_, key_, {}, std::move(done));
}

void KeychainStore::write_async(const std::string& secret, std::function<void(bool)> done) {
    if (QCoreApplication::instance() == nullptr) {
        done(false);
        return;
    }
    start_job(Op::Write, service_, key_, secret,
              [done = std::move(done)](Answer a) { done(a.has_value()); });
}

}  // namespace tavrelo::config
