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
// (the Enter callbacks run under it); nothing takes them the other way round.
class RolloutMatcher {
public:
    // One Enter sent to a console, with the text it submitted when that is known.
    struct Submission {
        QDateTime at;
        std::optional<QString> text;
        bool operator==(const Submission&) const = default;
    };
    using Submissions = std::function<QList<Submission>()>;
    using EnterTimes = std::function<QList<QDateTime>()>;

    // What the tail has read of a log's first turn.
    struct FirstTurn {
        std::optional<QDateTime> taskStartedAt;
        std::optional<QString> prompt;  // the text of its first user-prompt record
        bool promptSettled = true;      // the prompt is known, or the log went on without one
    };

    // Window of Enter presses, around a log's creation, that make a console eligible for it.
    static constexpr qint64 eligibleBeforeMs = 30000;
    static constexpr qint64 eligibleAfterMs = 2000;
    // With one eligible console, an Enter this close to the first task's start picks it.
    static constexpr qint64 taskBeforeMs = 3000;
    static constexpr qint64 taskAfterMs = 500;

    void registerTail(const QUuid& tail, const QString& cwd, const QDateTime& spawnedAt, Submissions submissions);
    // A console whose submitted texts are not known.
    void registerTail(const QUuid& tail, const QString& cwd, const QDateTime& spawnedAt, EnterTimes enterTimes);
    void unregister(const QUuid& tail);

    bool isClaimed(const QString& path) const;
    // Whether reading the log's first turn can matter: it is free and some console is eligible.
    bool needsTaskStart(const QString& path, const QString& cwd, const QDateTime& createdAt) const;
    // The console the log belongs to, recorded once chosen; none while it cannot be told yet. A console whose
    // submitted text equals the log's prompt takes it; Enter times decide only between equal texts, or where
    // no text tells.
    std::optional<QUuid> owner(const QString& path, const QString& cwd, const QDateTime& createdAt,
                               const FirstTurn& turn);
    std::optional<QUuid> owner(const QString& path, const QString& cwd, const QDateTime& createdAt,
                               const std::optional<QDateTime>& firstTaskStartedAt) {
        return owner(path, cwd, createdAt, FirstTurn{firstTaskStartedAt, std::nullopt, true});
    }
    // The chosen console takes the log; refused for any other console, or twice.
    bool bind(const QUuid& tail, const QString& path);

    // How texts are compared: CR LF and CR read as LF, white space trimmed at both ends.
    static QString comparable(const QString& text);

private:
    struct Pending {
        QString cwd;
        QDateTime spawnedAt;
        Submissions submissions;
    };
    struct Eligible {
        QUuid id;
        QDateTime spawnedAt;
        QList<Submission> enters;
    };

    std::vector<Eligible> eligibleLocked(const QString& cwd, const QDateTime& createdAt) const;
    static std::optional<QUuid> choose(const std::vector<Eligible>& eligible, const FirstTurn& turn);
    static std::optional<QUuid> chooseByTime(const std::vector<Eligible>& eligible, const QDateTime& taskStartedAt);
    static std::optional<QUuid> latestEnter(const std::vector<Eligible>& eligible,
                                            const std::optional<QDateTime>& notAfter);

    mutable std::mutex m_lock;
    std::map<QUuid, Pending> m_pending;
    std::set<QString> m_claimed;
    std::map<QString, QUuid> m_assigned;
};

}  // namespace cobaltine
