#pragma once

#include "CobaltineKit/Records/AgentKind.h"

#include <QString>

namespace cobaltine {
class UserDefaults;
}

namespace mirvel {

// The agent that background runs use (hand-off briefs, orchestrator commands, goal checks, the agent picker):
// Codex when the stored text "brainAgent" is exactly "codex", else Claude Code, also when nothing is stored.
// Read afresh at each call, so a change applies to the next run. Any thread.

inline const QString brainAgentKey = QStringLiteral("brainAgent");

// From the process's one preferences store.
cobaltine::AgentKind brainAgentPreference();
// From `defaults`.
cobaltine::AgentKind brainAgentPreference(const cobaltine::UserDefaults& defaults);

}  // namespace mirvel
