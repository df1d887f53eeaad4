#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace cobaltine {

// One turn of an agent conversation read from the agent's own log.
struct DigestTurn {
    enum class Role { user, assistant };

    Role role = Role::user;
    QString text;  // trimmed, never empty

    // The stored spelling of a role: "user" or "assistant".
    static QString rawValue(Role role);

    friend bool operator==(const DigestTurn&, const DigestTurn&) = default;
};

// Reads Claude Code transcripts and Codex rollouts (one JSON object per line) into conversation turns.
// Stateless; touches only the file system, never reports an error and may run on any thread.
namespace TranscriptDigest {

inline constexpr int maxRecentTurns = 20;
inline constexpr qsizetype maxRecentCharacters = 30000;

// The first "<sessionId>.jsonl" inside an entry of the projects folder, in listing order.
std::optional<QString> findClaudeTranscript(const QString& sessionId, const QString& projectsDir);

// The last `maxBytes` bytes of the file, starting at a line boundary; none when nothing whole is left
// or the file cannot be read.
std::optional<QByteArray> readTail(const QString& path, qint64 maxBytes);

// The turns of a Claude Code transcript (or of its tail), in file order.
QList<DigestTurn> claudeTurns(const std::optional<QByteArray>& jsonl);
// The turns of a Codex rollout (or of its tail), in file order.
QList<DigestTurn> codexTurns(const std::optional<QByteArray>& jsonl);

std::optional<DigestTurn> claudeTurn(const QJsonObject& line);
std::optional<DigestTurn> codexTurn(const QJsonObject& line);

// One agent's line reader: `claudeTurn` or `codexTurn`.
using LineReader = std::optional<DigestTurn> (*)(const QJsonObject& line);

// The turns of every line, in file order.
QList<DigestTurn> turns(const std::optional<QByteArray>& jsonl, const LineReader& reader);

// The turns of the newest lines only: lines are read from the end backwards until a turn satisfies `enough`
// (that turn included). Returned in file order. Spares parsing a whole tail when only its end matters.
QList<DigestTurn> turnsFromEnd(const std::optional<QByteArray>& jsonl, const LineReader& reader,
                               const std::function<bool(const DigestTurn&)>& enough);

// The newest turns within 20 turns and 30,000 characters, oldest first.
QList<DigestTurn> recentTurns(const QList<DigestTurn>& turns);

}  // namespace TranscriptDigest
}  // namespace cobaltine
