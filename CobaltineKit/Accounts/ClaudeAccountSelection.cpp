#include "CobaltineKit/Accounts/ClaudeAccountSelection.h"

namespace cobaltine {

std::optional<QUuid> ClaudeAccountSelection::accountFor(AgentKind agent, bool practiceBoard,
                                                        const std::optional<QUuid>& currentDefault) const {
    if (practiceBoard || agent != AgentKind::claude) return std::nullopt;
    if (const auto* given = std::get_if<Specific>(&value)) return given->accountId;
    return currentDefault;
}

}  // namespace cobaltine
