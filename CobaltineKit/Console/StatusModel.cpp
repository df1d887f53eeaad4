/*
 * Folds events from several sources into one console state with a detail text. apply() handles
 * process events itself and passes the rest to the handler for their source, provided the agent
 * matches and the process has not exited. The sources overlap, so sawProgramStatus ranks them:
 * once the program has reported its own state, most hook and log events stop setting the state and
 * only fill in sessions, answers and missing details. A new process start clears that flag, and
 * the hooks or logs lead again until the next report.
 */
#include "CobaltineKit/Console/StatusModel.h"

namespace cobaltine {

StopFailureKind StopFailureKind::fromError(const std::optional<QString>& error) {
    // A missing error ends up as `other` with the text "unknown"; the recognised kinds carry no
    // text.
    const QString text = error.value_or(QStringLiteral("unknown"));
    if (text == QLatin1String("rate_limit")) return {Kind::usageLimit, {}};
    if (text == QLatin1String("authentication_failed") || text == QLatin1String("oauth_org_not_allowed"))
        return {Kind::authentication, {}};
    return {Kind::other, text};
}

bool CodexNotification::needsUser(const QString& text) {
    return text.startsWith(QLatin1String("Approval requested")) ||
           text.startsWith(QLatin1String("Codex wants to edit")) ||
           text.startsWith(QLatin1String("Plan mode prompt: "));
}

StatusModel::StatusModel(AgentKind agent, std::optional<QString> sessionId)
    : agent(agent), sessionId(std::move(sessionId)) {}

QString StatusModel::exitDetail(int code, AgentKind agent) {
    // Shells exit with 127 when a command is not found, so for an agent the missing program is
    // named instead of the number.
    if (code == 127 && agent == AgentKind::claude) return QStringLiteral("claude not found on PATH");
    if (code == 127 && agent == AgentKind::codex) return QStringLiteral("codex not found on PATH");
    return QStringLiteral("exited with code %1").arg(code);
}

bool StatusModel::apply(const StatusEvent& event, const QDateTime& now) {
    // The old values are kept for the comparison at the end. lastTurnFinishedAt, turnError and
    // sawProgramStatus are not compared, so a false result doesn't mean that nothing moved: a
    // "done" without a message in a ready console that has a detail returns false but updates the
    // finish time.
    const ConsoleState oldState = state;
    const auto oldDetail = detail;
    const auto oldSession = sessionId;
    const auto oldAnswer = lastAssistantMessage;
    const auto oldFailure = lastStopFailure;

    if (std::holds_alternative<StatusEvent::ProcessStarted>(event.value)) {
        // What belonged to the previous process is dropped, while sessionId and
        // lastAssistantMessage survive the restart.
        sawProgramStatus = false;
        lastStopFailure.reset();
        turnError.reset();
        state = ConsoleState::ready;
        detail.reset();
    } else if (const auto* failed = std::get_if<StatusEvent::LaunchFailed>(&event.value)) {
        state = ConsoleState::error;
        detail = failed->reason;
    } else if (const auto* exited = std::get_if<StatusEvent::ProcessExited>(&event.value)) {
        state = ConsoleState::exited;
        detail = exitDetail(exited->code, agent);
    } else if (state != ConsoleState::exited && agent != AgentKind::zsh) {
        // Events that arrive late, after the exit, can't revive the console; it takes a process
        // start or a failed launch to leave `exited`. A shell follows process events only.
        if (const auto* update = std::get_if<ProgramStatusUpdate>(&event.value)) {
            applyProgramStatus(*update, now);
        } else if (const auto* hook = std::get_if<HookEvent>(&event.value)) {
            if (agent == AgentKind::claude) applyHook(*hook, now);
        } else if (const auto* log = std::get_if<CodexLogEvent>(&event.value)) {
            if (agent == AgentKind::codex) applyCodexLog(*log, now);
        } else if (const auto* notification = std::get_if<TerminalNotification>(&event.value)) {
            if (agent == AgentKind::codex) applyNotification(*notification, now);
        }
    }

    return state != oldState || detail != oldDetail || sessionId != oldSession || lastAssistantMessage != oldAnswer ||
           lastStopFailure != oldFailure;
}

void StatusModel::applyProgramStatus(const ProgramStatusUpdate& update, const QDateTime& now) {
    // Set before the state word is looked at, so even "cleared" or an unknown word demotes the
    // hooks and the log.
    sawProgramStatus = true;
    const QString& reported = update.state;
    std::optional<ConsoleState> next;
    std::optional<QString> nextDetail = update.message;
    if (reported == QLatin1String("working")) {
        next = ConsoleState::working;
        turnError.reset();
    } else if (reported == QLatin1String("blocked")) {
        next = ConsoleState::needsYou;
        // A block of kind "permission" without a message reads "waiting for permission".
        if (!nextDetail && update.kind) nextDetail = QStringLiteral("waiting for ") + *update.kind;
    } else if (reported == QLatin1String("idle")) {
        next = ConsoleState::ready;
        nextDetail.reset();
    } else if (reported == QLatin1String("done")) {
        next = ConsoleState::ready;
        // Recorded here because the early return below may leave state and detail as they are.
        lastTurnFinishedAt = now;
    } else if (reported == QLatin1String("error")) {
        next = ConsoleState::error;
        // Codex reports an error without a word; its log says why.
        if (!nextDetail) nextDetail = turnError;
    }
    // "cleared" and unknown words have no matching state, so the console keeps its own.
    if (!next) return;
    // A report without a message says nothing new about a state the console is already in: the detail
    // another source gave it (an approval text, a finished task's answer) stays.
    if (!update.message && *next == state && detail) return;
    state = *next;
    detail = nextDetail;
}

void StatusModel::applyHook(const HookEvent& hook, const QDateTime& now) {
    const QString& name = hook.name;
    if (name == QLatin1String("SessionStart")) {
        // An event without a session leaves the known one in place.
        if (hook.sessionId) sessionId = hook.sessionId;
    } else if (name == QLatin1String("UserPromptSubmit")) {
        // A new prompt ends the earlier failure, whichever source drives the state.
        lastStopFailure.reset();
        if (!sawProgramStatus) {
            state = ConsoleState::working;
            detail.reset();
        }
    } else if (name == QLatin1String("PermissionRequest")) {
        const auto approve =
            hook.toolName ? std::optional<QString>(QStringLiteral("approve ") + *hook.toolName) : std::nullopt;
        if (!sawProgramStatus) {
            state = ConsoleState::needsYou;
            detail = approve;
        } else if (state == ConsoleState::needsYou && approve && !detail) {
            // The program reported a block with neither message nor kind, so the hook supplies the
            // tool, as in "approve Bash". A detail such as "waiting for permission" is left alone.
            detail = approve;
        }
    } else if (name == QLatin1String("Notification")) {
        const bool permission = hook.notificationType == QLatin1String("permission_prompt");
        // Other notification types don't ask for anything and change nothing.
        const bool asks = permission || hook.notificationType == QLatin1String("elicitation_dialog");
        if (asks && !sawProgramStatus) {
            // Claude Code follows a permission request with a generic notice a few seconds later: the
            // request's "approve <tool>" says more and stays.
            const bool approving = permission && state == ConsoleState::needsYou && detail &&
                                   detail->startsWith(QLatin1String("approve "));
            state = ConsoleState::needsYou;
            if (!approving) detail = hook.message;
        }
    } else if (name == QLatin1String("Stop")) {
        // The answer is stored even when the program reports its own state, as those reports don't
        // set lastAssistantMessage.
        if (hook.lastAssistantMessage) lastAssistantMessage = hook.lastAssistantMessage;
        if (!sawProgramStatus) {
            state = ConsoleState::ready;
            detail.reset();
            lastTurnFinishedAt = now;
        }
    } else if (name == QLatin1String("StopFailure")) {
        // The program's own error report says more than the hook's error kind, whichever came first.
        const bool reported = sawProgramStatus && state == ConsoleState::error && detail;
        // Unlike the other hooks, this one sets the state even after the program has reported its
        // own.
        state = ConsoleState::error;
        if (!reported) detail = hook.error.value_or(QStringLiteral("API error"));
        lastStopFailure = StopFailureKind::fromError(hook.error);
    }
}

void StatusModel::applyCodexLog(const CodexLogEvent& event, const QDateTime& now) {
    if (sawProgramStatus) {
        // Codex reports its state itself, and its log arrives late (a turn's start can come after the
        // approval request it led to): the log now only records the session and the answer.
        if (event.kind == CodexLogEvent::Kind::sessionMeta && !event.id.isEmpty()) sessionId = event.id;
        if (event.kind == CodexLogEvent::Kind::taskStarted) turnError.reset();
        if (event.kind == CodexLogEvent::Kind::taskComplete) {
            // A failed turn has no answer: the last one stays.
            if (event.lastMessage) lastAssistantMessage = event.lastMessage;
            lastTurnFinishedAt = now;
            // The log may come after the program's "done", so the answer is added to a console
            // already at rest. If the next turn is under way, its detail is not overwritten.
            if (state == ConsoleState::ready && event.lastMessage) detail = event.lastMessage;
            // The reason and the program's wordless error report can come in either order. If the
            // log is first, applyProgramStatus() picks up turnError; if the report is first, the
            // empty detail is filled on the next line.
            turnError = event.error;
            if (state == ConsoleState::error && !detail) detail = event.error;
        }
        return;
    }
    switch (event.kind) {
    case CodexLogEvent::Kind::sessionMeta:
        if (!event.id.isEmpty()) sessionId = event.id;  // an unusable identity arrives empty
        break;
    case CodexLogEvent::Kind::taskStarted:
        state = ConsoleState::working;
        detail.reset();
        turnError.reset();
        break;
    case CodexLogEvent::Kind::taskComplete:
        lastTurnFinishedAt = now;
        turnError = event.error;
        // A failed turn leaves before lastAssistantMessage is touched, so the previous answer
        // remains.
        if (event.error) {
            state = ConsoleState::error;
            detail = event.error;
            break;
        }
        state = ConsoleState::ready;
        // May be empty, which clears the detail, while lastAssistantMessage below keeps its old
        // value.
        detail = event.lastMessage;
        if (event.lastMessage) lastAssistantMessage = event.lastMessage;
        break;
    case CodexLogEvent::Kind::turnAborted:
        // An aborted turn returns to ready without a new lastTurnFinishedAt.
        state = ConsoleState::ready;
        detail.reset();
        break;
    case CodexLogEvent::Kind::progress:
        // Progress while waiting means the request has been dealt with. In other states it is
        // ignored, so a late entry can't set a ready console working again.
        if (state == ConsoleState::needsYou) {
            state = ConsoleState::working;
            detail.reset();
        }
        break;
    }
}

void StatusModel::applyNotification(const TerminalNotification& notification, const QDateTime& now) {
    // Only OSC 9 counts here; OSC 777 texts are ignored.
    if (notification.code != 9) return;
    if (CodexNotification::needsUser(notification.text)) {
        state = ConsoleState::needsYou;
    } else {
        // A text that doesn't ask for the user is taken as the end of a turn. This holds even when
        // sawProgramStatus is set.
        state = ConsoleState::ready;
        lastTurnFinishedAt = now;
    }
    detail = notification.text;
}

bool turnFinished(ConsoleState before, ConsoleState after, const StatusEvent& event) {
    // Going from working to needsYou gives false, then needsYou to ready gives true. A second
    // finish signal finds the console ready already and gives false, so the turn counts once. A
    // failed launch isn't a lifecycle event here, but it leads to error, not ready.
    return !event.isProcessLifecycle() && (before == ConsoleState::working || before == ConsoleState::needsYou) &&
           after == ConsoleState::ready;
}

}  // namespace cobaltine
