#pragma once

#include "CobaltineKit/Agents/CodexLogEvent.h"
#include "CobaltineKit/Agents/RolloutMatcher.h"
#include "CobaltineKit/Base/DataFiles.h"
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

    static std::shared_ptr<CodexLogTail> create(QString sessionsRoot, Mode mode,
                                                std::shared_ptr<RolloutMatcher> matcher,
                                                RolloutMatcher::Submissions submissions, double pollInterval,
                                                double armWindow, EventHandler onEvent);
    ~CodexLogTail();
    CodexLogTail(const CodexLogTail&) = delete;
    CodexLogTail& operator=(const CodexLogTail&) = delete;

    const QUuid& id() const { return m_id; }

    void start();
    void promptSubmitted(const QDateTime& at);
    // Synchronous: once it returns no poll runs and no event follows. Safe from inside `onEvent`.
    void stop();
    bool isBound() const;

private:
    CodexLogTail(QString sessionsRoot, Mode mode, std::shared_ptr<RolloutMatcher> matcher,
                 RolloutMatcher::Submissions submissions, double pollInterval, double armWindow, EventHandler onEvent);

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

    const QUuid m_id;
    const QString m_sessionsRoot;
    const Mode m_mode;
    const std::shared_ptr<RolloutMatcher> m_matcher;
    const RolloutMatcher::Submissions m_submissions;
    const double m_pollInterval;
    const double m_armWindow;
    const EventHandler m_onEvent;
    SerialQueue m_queue;

    mutable std::mutex m_stateLock;
    bool m_bound = false;
    bool m_stopped = false;

    // Touched only on the queue.
    bool m_timerRunning = false;
    std::optional<QString> m_file;
    // The log, once opened: it grows in place, so one descriptor serves every poll.
    std::optional<DataFiles::RegularFile> m_input;
    quint64 m_offset = 0;
    QByteArray m_partial;
    QDateTime m_armedUntil;
    QHash<QString, RolloutMatcher::FirstTurn> m_firstTurnCache;
    QSet<QString> m_notOurs;
};

}  // namespace cobaltine
