/*
 * Maps each readiness value to a fixed word in a switch without a default, which lets the compiler
 * warn about an unhandled case; a value outside the enum gives a null string.
 */
#include "CobaltineKit/Agents/AgentReadiness.h"

namespace cobaltine {

QString rawValue(AgentReadiness readiness) {
    switch (readiness) {
    case AgentReadiness::ready: return QStringLiteral("ready");
    case AgentReadiness::notInstalled: return QStringLiteral("notInstalled");
    case AgentReadiness::notSignedIn: return QStringLiteral("notSignedIn");
    case AgentReadiness::apiKey: return QStringLiteral("apiKey");
    case AgentReadiness::couldNotCheck: return QStringLiteral("couldNotCheck");
    }
    return {};
}

}  // namespace cobaltine
