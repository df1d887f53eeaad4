#include "Mirvel/Desktop/KeychainSecretStore.h"

#include <QCoreApplication>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace mirvel {

using cobaltine::KeychainError;
using cobaltine::SecretRead;

namespace {

struct JobOutcome {
    int error = QKeychain::NoError;
    QByteArray data;
};

// One job's answer, handed from the keyring thread to the thread that waits for it.
struct PendingJob {
    std::mutex lock;
    std::condition_variable finished;
    std::optional<JobOutcome> outcome;

    void finish(JobOutcome answer) {
        std::lock_guard guard(lock);
        if (outcome) return;
        outcome = std::move(answer);
        finished.notify_all();
    }
};

// The keyring library queues its jobs on an object that belongs to the thread of the process's first
// job, so all jobs run on this one thread: started on first use, stopped when the application ends.
class KeyringThread {
public:
    static KeyringThread& instance() {
        static KeyringThread thread;
        return thread;
    }

    ~KeyringThread() { stop(); }

    // Runs the job that `make` creates on the keyring thread and waits for its end.
    JobOutcome run(std::function<QKeychain::Job*()> make) {
        auto pending = std::make_shared<PendingJob>();
        {
            std::lock_guard guard(m_lock);
            if (m_stopped || !start()) return {QKeychain::OtherError, {}};
            Q_ASSERT(QThread::currentThread() != m_thread.get());
            m_pending.erase(
                std::remove_if(m_pending.begin(), m_pending.end(), [](const auto& p) { return p.expired(); }),
                m_pending.end());
            m_pending.push_back(pending);
            QMetaObject::invokeMethod(
                m_context,
                [pending, make = std::move(make)] {
                    QKeychain::Job* job = make();
                    job->setAutoDelete(true);
                    job->setInsecureFallback(false);
                    QObject::connect(job, &QKeychain::Job::finished, job, [pending](QKeychain::Job* done) {
                        JobOutcome outcome{done->error(), {}};
                        if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done))
                            outcome.data = read->binaryData();
                        pending->finish(std::move(outcome));
                    });
                    job->start();
                },
                Qt::QueuedConnection);
        }
        std::unique_lock wait(pending->lock);
        pending->finished.wait(wait, [&] { return pending->outcome.has_value(); });
        return *pending->outcome;
    }

private:
    KeyringThread() = default;

    // Under m_lock.
    bool start() {
        if (m_thread) return true;
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return false;
        m_thread = std::make_unique<QThread>();
        m_thread->setObjectName(QStringLiteral("keyring"));
        m_context = new QObject;
        m_context->moveToThread(m_thread.get());
        m_thread->start();
        qAddPostRoutine([] { KeyringThread::instance().stop(); });
        return true;
    }

    void stop() {
        std::unique_ptr<QThread> thread;
        std::vector<std::weak_ptr<PendingJob>> pending;
        {
            std::lock_guard guard(m_lock);
            m_stopped = true;
            thread = std::move(m_thread);
            pending.swap(m_pending);
        }
        if (!thread) return;
        thread->quit();
        thread->wait();
        delete m_context;
        m_context = nullptr;
        // Jobs the ended thread will never finish answer as failed rather than leave their callers waiting.
        for (const auto& weak : pending)
            if (auto job = weak.lock()) job->finish({QKeychain::OtherError, {}});
    }

    std::mutex m_lock;
    std::unique_ptr<QThread> m_thread;
    QObject* m_context = nullptr;  // lives on m_thread
    std::vector<std::weak_ptr<PendingJob>> m_pending;
    bool m_stopped = false;
};

}  // namespace

KeychainSecretStore::KeychainSecretStore(QString service) : m_service(std::move(service)) {}

SecretRead KeychainSecretStore::read(const QString& key) {
    const JobOutcome outcome = KeyringThread::instance().run([service = m_service, key] {
        auto* job = new QKeychain::ReadPasswordJob(service);
        job->setKey(key);
        return job;
    });
    if (outcome.error == QKeychain::NoError) return {outcome.data, std::nullopt};
    if (outcome.error == QKeychain::EntryNotFound) return {};
    return {std::nullopt, KeychainError(outcome.error)};
}

std::optional<KeychainError> KeychainSecretStore::write(const QByteArray& value, const QString& key) {
    const JobOutcome outcome = KeyringThread::instance().run([service = m_service, key, value] {
        auto* job = new QKeychain::WritePasswordJob(service);
        job->setKey(key);
        job->setBinaryData(value);
        return job;
    });
    if (outcome.error == QKeychain::NoError) return std::nullopt;
    return KeychainError(outcome.error);
}

std::optional<KeychainError> KeychainSecretStore::deleteKey(const QString& key) {
    // The Secret Service deletes only unlocked items and calls a locked one deleted. A write first makes
    // the keyring unlock (or prompt for it) and fails while it stays locked; it also overwrites the secret.
    if (auto error = write(QByteArray(), key)) return error;
    const JobOutcome outcome = KeyringThread::instance().run([service = m_service, key] {
        auto* job = new QKeychain::DeletePasswordJob(service);
        job->setKey(key);
        return job;
    });
    if (outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound) return std::nullopt;
    return KeychainError(outcome.error);
}

}  // namespace mirvel
