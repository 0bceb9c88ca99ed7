#include "tavrelo/config/credential_store.hpp"

#include <qt6keychain/keychain.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <memory>

namespace tavrelo::config {
namespace {

// Runs `job` and waits for it at most `bound`. Returns false when the job
// did not finish in time; the job is then left to finish (or not) on its
// own and deletes itself later.
bool run_bounded(QKeychain::Job* job, std::chrono::milliseconds bound) {
    QEventLoop loop;
    bool finished = false;
    const auto on_finished = QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(bound, &loop, &QEventLoop::quit);
    job->start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    QObject::disconnect(on_finished);
    if (!finished) {
        QObject::connect(job, &QKeychain::Job::finished, job, &QObject::deleteLater);
    }
    return finished;
}

template <class JobType>
JobType* make_job(const std::string& service, const std::string& key) {
    auto* job = new JobType(QString::fromStdString(service));
    job->setAutoDelete(false);
    job->setInsecureFallback(false);  // never a plain-text fallback file
    job->setKey(QString::fromStdString(key));
    return job;
}

}  // namespace

std::string credential_key_for(const std::string& home) {
    return "mqtt_pass@" + home;
}

KeychainStore::KeychainStore(std::string service, std::string key, std::chrono::milliseconds bound)
    : service_(std::move(service)), key_(std::move(key)), bound_(bound) {}

std::optional<std::string> KeychainStore::read() {
    if (gave_up_ || QCoreApplication::instance() == nullptr)
        return std::nullopt;
    auto* job = make_job<QKeychain::ReadPasswordJob>(service_, key_);
    if (!run_bounded(job, bound_)) {
        gave_up_ = true;
        return std::nullopt;
    }
    std::unique_ptr<QKeychain::ReadPasswordJob> owned(job);
    if (job->error() == QKeychain::NoError)
        return job->textData().toStdString();
    if (job->error() == QKeychain::EntryNotFound)
        return std::string();
    return std::nullopt;
}

bool KeychainStore::write(const std::string& secret) {
    if (gave_up_ || QCoreApplication::instance() == nullptr)
        return false;
    auto* job = make_job<QKeychain::WritePasswordJob>(service_, key_);
    job->setTextData(QString::fromStdString(secret));
    if (!run_bounded(job, bound_)) {
        gave_up_ = true;
        return false;
    }
    std::unique_ptr<QKeychain::WritePasswordJob> owned(job);
    return job->error() == QKeychain::NoError;
}

bool KeychainStore::remove() {
    if (gave_up_ || QCoreApplication::instance() == nullptr)
        return false;
    auto* job = make_job<QKeychain::DeletePasswordJob>(service_, key_);
    if (!run_bounded(job, bound_)) {
        gave_up_ = true;
        return false;
    }
    std::unique_ptr<QKeychain::DeletePasswordJob> owned(job);
    return job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound;
}

}  // namespace tavrelo::config
