/*
 * Fixed answers for the three lookups, with the same effect in ConsoleController as leaving those
 * functions empty.
 */
#include "CobaltineKit/Console/ConsoleEnvironment.h"

namespace cobaltine {

bool ConsoleEnvironment::neverAutoApprove(AgentKind) { return false; }

ClaudeCredentialLookup ConsoleEnvironment::credentialAlwaysRemoved(const QUuid&) {
    return ClaudeCredentialLookup::removed();
}

std::optional<OwnerStatusLine> ConsoleEnvironment::noOwnerStatusLine(const QString&) { return std::nullopt; }

}  // namespace cobaltine
