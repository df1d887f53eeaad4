#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace cobaltine {

// The one arbiter that gives each new Codex session log to at most one waiting console (log
// tail), and each waiting console at most one log. It reads no files: the tails ask about each
// candidate they find, from their own queues. Its lock is taken before any Enter tracker's lock
// (the Enter-times callbacks run under it); nothing takes them the other way round.
class RolloutMatcher {
public:
    using EnterTimes = std::function<QList<QDateTime>()>;

    // Window of Enter presses, around a log's creation, that make a console eligible for it.
    static constexpr qint64 eligibleBeforeMs = 30000;
    static constexpr qint64 eligibleAfterMs = 2000;
    // With one eligible console, an Enter this close to the first task's start picks it.
    static constexpr qint64 taskBeforeMs = 3000;
    static constexpr qint64 taskAfterMs = 500;

    void registerTail(const QUuid& tail, const QString& cwd, const QDateTime& spawnedAt, EnterTimes enterTimes);
    void unregister(const QUuid& tail);

    bool isClaimed(const QString& path) const;
    // Whether reading the log's task start time can matter: it is free and some console is eligible.
    bool needsTaskStart(const QString& path, const QString& cwd, const QDateTime& createdAt) const;
    // The console the log belongs to, recorded once chosen; none while it cannot be told yet.
    std::optional<QUuid> owner(const QString& path, const QString& cwd, const QDateTime& createdAt,
                               const std::optional<QDateTime>& firstTaskStartedAt);
    // The chosen console takes the log; refused for any other console, or twice.
    bool bind(const QUuid& tail, const QString& path);

private:
    struct Pending {
        QString cwd;
        QDateTime spawnedAt;
        EnterTimes enterTimes;
    };
    struct Eligible {
        QUuid id;
        QDateTime spawnedAt;
        QList<QDateTime> enters;
    };

    std::vector<Eligible> eligibleLocked(const QString& cwd, const QDateTime& createdAt) const;
    static std::optional<QUuid> choose(const std::vector<Eligible>& eligible, const QDateTime& taskStartedAt);

    mutable std::mutex m_lock;
    std::map<QUuid, Pending> m_pending;
    std::set<QString> m_claimed;
    std::map<QString, QUuid> m_assigned;
};

}  // namespace cobaltine
