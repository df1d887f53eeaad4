/*
 * Works out which restored consoles can continue a conversation and supplies the wording around
 * that offer. offers() runs offer() over the whole workspace, and the caller's test has the last
 * word on whether a conversation exists.
 */
#include "CobaltineKit/Console/ResumePlanner.h"

#include "CobaltineKit/Agents/SessionIdentity.h"

namespace cobaltine::ResumePlanner {

std::optional<QString> offer(const ConsoleRecord& console, const ConversationTest& hasTranscript) {
    if (console.agent == AgentKind::zsh) return std::nullopt;
    // Workspace files are outside input: an identity that could not go on a command line is no candidate.
    for (const auto& candidate : {console.resumeSessionId, console.sessionId}) {
        // The order of the list sets the preference: resumeSessionId wins when both pass. The
        // identity is checked before the test runs, so the test gets no malformed one.
        if (candidate && isValidSessionId(*candidate) && hasTranscript(console.agent, *candidate)) return candidate;
    }
    return std::nullopt;
}

QHash<QUuid, QString> offers(const Workspace& workspace, const ConversationTest& hasTranscript) {
    QHash<QUuid, QString> result;
    for (const ConsoleRecord& console : workspace.consoles) {
        // A console without an offer has no entry, so the hash's size can serve as the count for
        // globalPrompt().
        if (auto session = offer(console, hasTranscript)) result.insert(console.id, *session);
    }
    return result;
}

QString globalPrompt(qsizetype count) {
    if (count == 1) return QStringLiteral("1 console can resume its conversation");
    return QString::number(count) + QStringLiteral(" consoles can resume their conversation");
}

std::optional<QString> restoredBanner(AgentKind agent) {
    switch (agent) {
    case AgentKind::claude: return QStringLiteral("Claude lane restored \u2014 relaunching.");
    case AgentKind::codex: return QStringLiteral("Codex lane restored \u2014 relaunching.");
    case AgentKind::zsh: break;
    }
    return std::nullopt;
}

bool shouldDeclineOnTyping(bool hasPendingOffer, const std::optional<QString>& resumeTarget) {
    // Either one is enough: an offer not yet answered, or a resume already chosen.
    return hasPendingOffer || resumeTarget.has_value();
}

}  // namespace cobaltine::ResumePlanner
