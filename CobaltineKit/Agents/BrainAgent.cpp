/*
 * Converts an agent to its stored name or its display name, and a stored name back to an agent;
 * the way back relies on allBrainAgents, so a new case must be added there too.
 */
#include "CobaltineKit/Agents/BrainAgent.h"

namespace cobaltine {

QString rawValue(BrainAgent agent) {
    switch (agent) {
    case BrainAgent::claude: return QStringLiteral("claude");
    case BrainAgent::codex: return QStringLiteral("codex");
    }
    return {};
}

QString displayName(BrainAgent agent) {
    switch (agent) {
    case BrainAgent::claude: return QStringLiteral("Claude Code");
    case BrainAgent::codex: return QStringLiteral("Codex");
    }
    return {};
}

template <>
std::optional<BrainAgent> fromRawValue<BrainAgent>(QStringView raw) {
    return matchRawValue(allBrainAgents, raw);
}

}  // namespace cobaltine
