/*
 * Tells whether an agent's session has a transcript, by handing the id to the finder for that
 * agent's files, and names the default folder for Claude's.
 */
#include "CobaltineKit/TranscriptLocator.h"

#include "CobaltineKit/ClaudeLiveSessions.h"
#include "CobaltineKit/CodexRollout.h"
#include "CobaltineKit/SessionIdentity.h"
#include "CobaltineKit/TranscriptDigest.h"

#include <QDir>

namespace cobaltine::TranscriptLocator {

QString defaultClaudeProjectsDir() { return QDir(ClaudeLiveSessions::configRoot()).filePath(QStringLiteral("projects")); }

bool hasTranscript(AgentKind agent, const QString& sessionId, const QString& claudeProjectsDir,
                   const QString& codexSessionsRoot) {
    // Comes before the switch, so neither finder is given an id that fails the check.
    if (!isValidSessionId(sessionId)) return false;
    switch (agent) {
    case AgentKind::claude:
        return TranscriptDigest::findClaudeTranscript(sessionId, claudeProjectsDir).has_value();
    case AgentKind::codex:
        return CodexRollout::file(sessionId, codexSessionsRoot).has_value();
    // A shell session has no transcript here, whatever its id.
    case AgentKind::zsh:
        return false;
    }
    // The switch has no default, so a compiler can warn about an agent added later; this return
    // covers a value outside the cases.
    return false;
}

}  // namespace cobaltine::TranscriptLocator
