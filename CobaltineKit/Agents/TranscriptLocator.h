#pragma once

#include "CobaltineKit/Records/AgentKind.h"

#include <QString>

namespace cobaltine {

// Whether an agent conversation still exists on disk. Reads only, keeps nothing and never fails:
// anything missing or unreadable counts as not found.
namespace TranscriptLocator {

// The Claude Code configuration root + "projects".
QString defaultClaudeProjectsDir();

// Claude: "<sessionId>.jsonl" inside any folder of the projects folder (not only the console's own
// project). Codex: a rollout of the session below the sessions root. A shell never has one, and an
// identity that is not a plain token is never looked for.
bool hasTranscript(AgentKind agent, const QString& sessionId, const QString& claudeProjectsDir,
                   const QString& codexSessionsRoot);

}  // namespace TranscriptLocator

}  // namespace cobaltine
