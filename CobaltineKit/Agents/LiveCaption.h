#pragma once

#include "CobaltineKit/Records/AgentKind.h"
#include "CobaltineKit/Agents/CodexRollout.h"
#include "CobaltineKit/Agents/TranscriptDigest.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

namespace cobaltine {

// Finds the rollout file of a Codex session under a sessions root (none when there is none). Captions use
// CodexRollout::file; tests hand in their own to count the searches.
using RolloutLookup = std::function<std::optional<QString>(const QString& sessionId, const QString& sessionsRoot)>;

// The one-line caption of what a console is working on: the user's latest request, read from the tail of
// the conversation's transcript. Pure functions apart from reading that tail.
namespace LiveCaption {

inline constexpr int maxLength = 120;
inline constexpr int minTurnLength = 20;
inline constexpr std::array<qint64, 2> tailSizes{524288, 8388608};
inline const QStringList skippedPrefixes{QStringLiteral("[Request interrupted"),
                                         QStringLiteral("This session is being continued")};

// The caption made from the user turns of `turns`, at most `limit` characters long.
std::optional<QString> line(const QList<DigestTurn>& turns, int limit);

// Reads the transcript's tail (a larger one only when the first holds no request) and captions it.
std::optional<QString> build(AgentKind agent, const QString& transcript, qint64 size);

// The transcript of a conversation: a Claude transcript under the projects folder, or the Codex rollout
// that `findCodexRollout` finds under the sessions root. None for shells and missing identities.
std::optional<QString> transcriptFile(AgentKind agent, const QString& sessionId, const QString& claudeProjectsDir,
                                      const QString& codexSessionsRoot,
                                      const RolloutLookup& findCodexRollout = &CodexRollout::file);

// Looks the transcript up afresh and captions it; keeps nothing.
std::optional<QString> caption(AgentKind agent, const std::optional<QString>& sessionId,
                               const QString& claudeProjectsDir, const QString& codexSessionsRoot,
                               const RolloutLookup& findCodexRollout = &CodexRollout::file);

}  // namespace LiveCaption
}  // namespace cobaltine
