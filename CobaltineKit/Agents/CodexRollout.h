#pragma once

#include "CobaltineKit/Agents/CodexLogEvent.h"
#include "CobaltineKit/Agents/RolloutMatcher.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace cobaltine {

// What a rollout's "session_meta" line says about its session.
struct CodexRolloutMeta {
    QString id;  // empty when the log's identity is not a usable session identity
    QString cwd;
    bool isSubagent = false;
    bool isCli = false;

    bool operator==(const CodexRolloutMeta&) const = default;
};

// Codex's session logs ("rollout" files): where they lie, the searches for them and their line
// grammar. Stateless; every operation may run on any thread and fails only into an empty result,
// since the files belong to another program and are read while it writes them.
struct CodexRollout {
    static constexpr qint64 readPiece = 65536;
    static constexpr qint64 readLimit = 1048576;

    // $CODEX_HOME/sessions, else ~/.codex/sessions; a relative CODEX_HOME is taken against the
    // current folder. Nothing is created.
    static QString defaultSessionsRoot();

    // The rollout of one session anywhere below the root: the latest modified file named
    // "…-<id>.jsonl". None for an id that is not a valid session identity.
    static std::optional<QString> file(const QString& sessionId, const QString& sessionsRoot);

    // The rollout files of the three newest day folders (root/year/month/day), newest folder first.
    static QStringList recentFiles(const QString& sessionsRoot);

    // The file's birth time, else its modification time, else `distantPast()`.
    static QDateTime creationDate(const QString& path);
    static QDateTime distantPast();

    // The first line without its LF; none until a complete first line of at most 1 MiB exists.
    static std::optional<QByteArray> firstLine(const QString& path);

    static std::optional<CodexRolloutMeta> meta(QByteArrayView line);
    static std::optional<CodexLogEvent> event(QByteArrayView line);

    // The top-level "timestamp" of the file's first task_started line within its first 1 MiB.
    static std::optional<QDateTime> firstTaskStartedAt(const QString& path);
    // The text of the user's own input a line records (not the instruction or environment records that
    // precede it): an event_msg "user_message", or an "item_completed" of a "UserMessage".
    static std::optional<QString> userPrompt(QByteArrayView line);
    // The log's first task start (as firstTaskStartedAt) and its first user prompt, within its first 1 MiB; the
    // prompt counts as settled once found, or once the turn has gone on (an answer, its end) without one.
    static RolloutMatcher::FirstTurn firstTurn(const QString& path);
    // A line's top-level "timestamp": ISO 8601 with fractional seconds, UTC unless an offset is given.
    static std::optional<QDateTime> timestamp(QByteArrayView line);

    // Hands every LF-terminated line within the first `limit` bytes to `visit`, then what is left
    // unterminated; `visit` returns true to stop.
    static void forEachLine(const QString& path, qint64 limit, const std::function<bool(QByteArrayView line)>& visit);
};

}  // namespace cobaltine
