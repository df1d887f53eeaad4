/*
 * Keeps captions per conversation and rebuilds one when its transcript's path, size or
 * modification time changes. A call copies the entry under the lock, stats and reads files without
 * it, then locks again to store the result.
 */
#include "CobaltineKit/Agents/LiveCaptionCache.h"

#include <QFile>

#include <sys/stat.h>

namespace cobaltine {

namespace {

struct FileStamp {
    qint64 size = 0;
    qint64 modifiedNs = 0;
};

std::optional<FileStamp> stampOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
    return FileStamp{qint64(info.st_size), qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

}  // namespace

LiveCaptionCache::LiveCaptionCache(RolloutLookup findCodexRollout) : m_findCodexRollout(std::move(findCodexRollout)) {}

int LiveCaptionCache::parses() const {
    QMutexLocker locker(&m_lock);
    return m_parses;
}

std::optional<QString> LiveCaptionCache::caption(AgentKind agent, const std::optional<QString>& sessionId,
                                                 const QString& claudeProjectsDir, const QString& codexSessionsRoot) {
    if (agent == AgentKind::zsh || !sessionId || sessionId->isEmpty()) return std::nullopt;
    // The prefix keeps equal session ids of the two agents apart; shells have already returned
    // above.
    const QString key = (agent == AgentKind::codex ? QStringLiteral("codex:") : QStringLiteral("claude:")) + *sessionId;

    std::optional<Entry> entry;
    {
        QMutexLocker locker(&m_lock);
        const auto found = m_entries.constFind(key);
        if (found != m_entries.cend()) entry = *found;
    }

    // One stat both checks that the remembered file is still there and reads its size and date.
    QString file;
    std::optional<FileStamp> stamp;
    if (entry) {
        stamp = stampOf(entry->url);
        if (stamp) file = entry->url;
    }
    // The folder search runs only for a conversation without an entry or whose remembered file can
    // no longer be statted.
    if (!stamp) {
        const auto found =
            LiveCaption::transcriptFile(agent, *sessionId, claudeProjectsDir, codexSessionsRoot, m_findCodexRollout);
        if (!found) return std::nullopt;
        file = *found;
        stamp = stampOf(file);
        if (!stamp) return std::nullopt;
    }

    if (entry && entry->url == file && entry->size == stamp->size && entry->modifiedNs == stamp->modifiedNs) {
        // May be nullopt: a transcript without a request is remembered too.
        return entry->line;
    }

    // The stamp was taken before this read, so a write in between makes the next call see a
    // difference and read again. Two threads may both get here; the later insert stays.
    std::optional<QString> line = LiveCaption::build(agent, file, stamp->size);
    QMutexLocker locker(&m_lock);
    ++m_parses;
    m_entries.insert(key, Entry{file, stamp->size, stamp->modifiedNs, line});
    return line;
}

}  // namespace cobaltine
