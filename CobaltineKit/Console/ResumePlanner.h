#pragma once

#include "CobaltineKit/Records/AgentKind.h"
#include "CobaltineKit/Records/ConsoleRecord.h"
#include "CobaltineKit/Records/Workspace.h"

#include <QHash>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace cobaltine {

// Which restored consoles may continue their conversation, and the texts that offer it. Stateless;
// whether a conversation still exists is asked of the caller's test, never of the disk directly.
namespace ResumePlanner {

// Whether the conversation `sessionId` of `agent` can be continued: TranscriptLocator::hasTranscript
// on a real board, always yes on the practice board.
using ConversationTest = std::function<bool(AgentKind agent, const QString& sessionId)>;

// The session to offer: `resumeSessionId` when its conversation exists, else `sessionId` when its
// does. A shell is never offered anything, and an identity that is not a plain token is skipped
// without asking the test.
std::optional<QString> offer(const ConsoleRecord& console, const ConversationTest& hasTranscript);

// The offers of every console of the board that has one, by console identity.
QHash<QUuid, QString> offers(const Workspace& workspace, const ConversationTest& hasTranscript);

// "1 console can resume its conversation", "<n> consoles can resume their conversation".
QString globalPrompt(qsizetype count);

// The grey line printed when a restored agent console is relaunched; none for a shell.
std::optional<QString> restoredBanner(AgentKind agent);

// Typing declines a pending offer, and drops a resume that is still waiting to happen.
bool shouldDeclineOnTyping(bool hasPendingOffer, const std::optional<QString>& resumeTarget);

}  // namespace ResumePlanner

}  // namespace cobaltine
