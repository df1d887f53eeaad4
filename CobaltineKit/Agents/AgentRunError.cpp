/*
 * Words a run's error from its kind and the payload that kind uses; the detail kept with
 * invalidOutput is left out of the text.
 */
#include "CobaltineKit/Agents/AgentRunError.h"

namespace cobaltine {

QString AgentRunError::message() const {
    switch (m_kind) {
    case Kind::binaryMissing: return rawValue(m_agent) + QStringLiteral(" is not installed (not found on PATH)");
    case Kind::notLoggedIn: return rawValue(m_agent) + QStringLiteral(" is not logged in");
    case Kind::failed:
        // An empty text falls back to the number: failed(3, {}) reads "it exited with code 3".
        if (!m_text.isEmpty()) return m_text;
        return QStringLiteral("it exited with code ") + QString::number(m_code);
    case Kind::invalidOutput: return QStringLiteral("the answer was not in the expected format");
    case Kind::timedOut: return QStringLiteral("no answer within the time limit");
    }
    return {};
}

}  // namespace cobaltine
