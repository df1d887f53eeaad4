/*
 * Answers whether a conversation is still on disk by passing the id to the lookup for its agent
 * and keeping only whether that lookup found a file.
 */
#include "CobaltineKit/Agents/TranscriptLocator.h"

#include "CobaltineKit/Agents/ClaudeLiveSessions.h"
#include "CobaltineKit/Agents/CodexRollout.h"
#include "CobaltineKit/Agents/SessionIdentity.h"
#include "CobaltineKit/Agents/TranscriptDigest.h"

#include <QDir>

namespace cobaltine::TranscriptLocator {

QString defaultClaudeProjectsDir() {
    return QDir(ClaudeLiveSessions::configRoot()).filePath(QStringLiteral("projects"));
}

bool hasTranscript(AgentKind agent, const QString& sessionId, const QString& claudeProjectsDir,
                   const QString& codexSessionsRoot) {
    // This check comes first because the id becomes part of a file name in the Claude lookup
    // below.
    if (!isValidSessionId(sessionId)) return false;
    switch (agent) {
    case AgentKind::claude: return TranscriptDigest::findClaudeTranscript(sessionId, claudeProjectsDir).has_value();
    case AgentKind::codex: return CodexRollout::file(sessionId, codexSessionsRoot).has_value();
    case AgentKind::zsh: return false;
    }
    return false;
}

}  // namespace cobaltine::TranscriptLocator
