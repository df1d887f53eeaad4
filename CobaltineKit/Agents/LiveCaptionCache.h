#pragma once

#include "CobaltineKit/Agents/LiveCaption.h"

#include <QHash>
#include <QMutex>
#include <QString>

#include <optional>

namespace cobaltine {

// Remembers each conversation's caption with its transcript's path, size and modification time, so that
// an unchanged transcript is never read twice. Safe to use from any thread; entries are never removed.
class LiveCaptionCache {
public:
    // `findCodexRollout` is called from whichever threads call `caption`, so it must be safe to call concurrently.
    explicit LiveCaptionCache(RolloutLookup findCodexRollout = &CodexRollout::file);

    std::optional<QString> caption(AgentKind agent, const std::optional<QString>& sessionId,
                                   const QString& claudeProjectsDir, const QString& codexSessionsRoot);

    // How many times a transcript has been read and captioned.
    int parses() const;

private:
    struct Entry {
        QString url;
        qint64 size = 0;
        qint64 modifiedNs = 0;  // nanoseconds since the epoch, so writes within one second still differ
        std::optional<QString> line;
    };

    const RolloutLookup m_findCodexRollout;
    mutable QMutex m_lock;  // guards m_entries and m_parses; never held while reading files
    QHash<QString, Entry> m_entries;
    int m_parses = 0;
};

}  // namespace cobaltine
