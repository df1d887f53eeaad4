#pragma once

#include "CobaltineKit/Agents/CodexLogEvent.h"
#include "CobaltineKit/Agents/RolloutMatcher.h"
#include "CobaltineKit/Base/SerialQueue.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace cobaltine {

// Follows one Codex console's session log: finds the console's own new log (with the shared matcher) or
// the resumed session's log, then hands every complete appended line's event to `onEvent` on its queue.
class CodexLogTail : public std::enable_shared_from_this<CodexLogTail> {
public:
    struct DiscoverNew {
        QString cwd;
        QDateTime spawnedAt;
    };
    struct FollowExisting {
        QString sessionId;
    };
    using Mode = std::variant<DiscoverNew, FollowExisting>;
    using EventHandler = std::function<void(const CodexLogEvent&)>;

    static constexpr qint64 readChunk = 1048576;

    static std::shared_ptr<CodexLogTail> create(QString sessionsRoot, Mode mode, std::shared_ptr<RolloutMatcher> matcher,
                                                RolloutMatcher::EnterTimes enterTimes, double pollInterval,
                                                double armWindow, EventHandler onEvent);
    ~CodexLogTail();
    CodexLogTail(const CodexLogTail&) = delete;
    CodexLogTail& operator=(const CodexLogTail&) = delete;

    const QUuid& id() const { return id_; }

    void start();
    void promptSubmitted(const QDateTime& at);
    // Synchronous: once it returns no poll runs and no event follows. Safe from inside `onEvent`.
    void stop();
    bool isBound() const;

private:
    CodexLogTail(QString sessionsRoot, Mode mode, std::shared_ptr<RolloutMatcher> matcher,
                 RolloutMatcher::EnterTimes enterTimes, double pollInterval, double armWindow, EventHandler onEvent);

    bool isStopped() const;
    void scheduleNextPoll();
    void poll();
    void discover();
    void discoverNew(const DiscoverNew& mode);
    void adopt(const QString& path, quint64 offset);
    void readAppended();
    void drainLines();
    void stopOnQueue();

    static QString resolvedFolder(const QString& path);

    const QUuid id_;
    const QString sessionsRoot_;
    const Mode mode_;
    const std::shared_ptr<RolloutMatcher> matcher_;
    const RolloutMatcher::EnterTimes enterTimes_;
    const double pollInterval_;
    const double armWindow_;
    const EventHandler onEvent_;
    SerialQueue queue_;

    mutable std::mutex stateLock_;
    bool bound_ = false;
    bool stopped_ = false;

    // Touched only on the queue.
    bool timerRunning_ = false;
    std::optional<QString> file_;
    quint64 offset_ = 0;
    QByteArray partial_;
    QDateTime armedUntil_;
    QHash<QString, QDateTime> taskStartCache_;
    QSet<QString> notOurs_;
};

}  // namespace cobaltine
