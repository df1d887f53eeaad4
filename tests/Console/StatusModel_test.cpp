/*
 * Checks how a console's state, detail text, session, last answer and last failure follow from a
 * stream of events. Claude hooks, Codex log entries, terminal notifications, program status
 * reports and process starts and exits all go through StatusModel::apply, which returns whether
 * anything changed. The order of events matters: once a program has reported its own status, the
 * other sources are mostly reduced to filling in details, until a new process starts. turnFinished
 * then compares the states before and after an event to tell whether a turn has ended.
 */
#include "CobaltineKit/Console/StatusModel.h"

#include <gtest/gtest.h>

#include <vector>

using namespace cobaltine;

namespace {

// A fixed time, so that stored times can be compared exactly and no test depends on the clock.
const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

// The fields after the name start out empty, and a test fills just those its case needs. Hooks
// count for Claude and are ignored in a Codex console. After a status report UserPromptSubmit and
// Stop no longer move the state, but StopFailure still sets an error and a PermissionRequest can
// still fill an empty detail.
HookEvent hook(const char* name) { return HookEvent{QString::fromUtf8(name), {}, {}, {}, {}, {}, {}, {}}; }
// The event is taken by value and returned, so calls can be nested around hook() without a named
// variable. The tool ends up in the detail: "Bash" gives "approve Bash", and without a tool the
// detail stays empty.
HookEvent withTool(HookEvent event, const char* tool) {
    event.toolName = QString::fromUtf8(tool);
    return event;
}
// The error text becomes the detail as it stands, for example "rate_limit". A StopFailure without
// one shows "API error".
HookEvent withError(HookEvent event, const char* error) {
    event.error = QString::fromUtf8(error);
    return event;
}
// "working" maps to working, "blocked" to needsYou, "done" and "idle" to ready, and "error" to
// error; an unknown word such as "thinking" changes nothing. A message becomes the detail. Without
// one, "blocked" with kind "question" gives "waiting for question", unless the console already
// needs the user and has a text, which is then kept.
StatusEvent status(const char* state, std::optional<QString> kind = {}, std::optional<QString> message = {}) {
    return StatusEvent::programStatus(ProgramStatusUpdate{QString::fromUtf8(state), kind, message});
}
// In a Codex console code 9 counts and 777 is ignored. The text decides the rest: "Approval
// requested: rm" asks for the user, while text that matches no request ends the turn and becomes
// the detail. The match is exact enough that "Plan mode prompt:" without the blank after it counts
// as a finished turn.
StatusEvent notify(int code, const char* text) {
    return StatusEvent::notification(TerminalNotification{code, QString::fromUtf8(text)});
}

// One scenario from a new model to its last event. The expected values describe the model after
// that event, and changed and finished concern that event alone.
struct Row {
    const char* name;
    AgentKind agent;
    std::vector<StatusEvent> events;  // all but the last set the scene; the last is checked
    ConsoleState state;
    // An empty value means the detail must be absent, so a row also catches text left over from an
    // earlier state. Exit code 127 names the agent as not found on PATH, but for a shell it is an
    // ordinary code: "exited with code 127".
    std::optional<QString> detail;
    // The return value of the last apply, which covers more than state and detail. When Codex logs
    // its answer after a "working" report, state and detail stay as they were, yet the call
    // returns true because the answer was recorded.
    bool changed;
    // True where the last event takes the console from working or needsYou to ready. Reaching
    // ready from exited, or ending in an error, does not count as a finished turn.
    bool finished;
};

}  // namespace

// Each agent listens to its own sources: a Codex log entry or a notification leaves a Claude
// console alone, and a shell ignores even status reports. Process events apply to all of them.
TEST(StatusModel, TransitionTable) {
    auto H = [](HookEvent event) { return StatusEvent::hook(std::move(event)); };
    // Before any status report the Codex log drives the state: a started task means working, a
    // completed or aborted one ready, and progress takes the console out of needsYou but does
    // nothing when it is ready. After a report the log no longer moves the state, so a line that
    // is read late cannot undo a newer report.
    auto C = [](CodexLogEvent event) { return StatusEvent::codexLog(std::move(event)); };
    // Starting a process leaves exited for ready and forgets that the last program reported its
    // status, so hooks and log entries drive the state again. On a console that is already ready
    // it changes nothing.
    const auto started = StatusEvent::processStarted();
    // Alone, this notice brings needsYou with its message as the detail. After a PermissionRequest
    // for Bash it changes nothing, because "approve Bash" says more than the general sentence.
    auto notification = hook("Notification");
    notification.notificationType = QStringLiteral("permission_prompt");
    notification.message = QStringLiteral("Claude needs your permission");
    // Unlike the permission notice, a question replaces an existing "approve Bash": it asks the
    // user something new, so the old text would mislead.
    auto elicitation = hook("Notification");
    elicitation.notificationType = QStringLiteral("elicitation_dialog");
    elicitation.message = QStringLiteral("Which one?");

    // A trace of the late task start: the first start gives working, the notification gives
    // needsYou with "Approval requested: rm", and the blocked report keeps that text and puts the
    // log in second place. The second start therefore changes nothing. Failure reasons may arrive
    // on either side of an error report, but a "working" report discards the reason of an earlier
    // turn, so "Old" does not show up under a new error.
    const std::vector<Row> rows = {
        {"exit 127 claude",
         AgentKind::claude,
         {StatusEvent::processExited(127)},
         ConsoleState::exited,
         "claude not found on PATH",
         true,
         false},
        {"exit 127 codex",
         AgentKind::codex,
         {StatusEvent::processExited(127)},
         ConsoleState::exited,
         "codex not found on PATH",
         true,
         false},
        {"exit 127 shell",
         AgentKind::zsh,
         {StatusEvent::processExited(127)},
         ConsoleState::exited,
         "exited with code 127",
         true,
         false},
        {"exit 126",
         AgentKind::claude,
         {StatusEvent::processExited(126)},
         ConsoleState::exited,
         "exited with code 126",
         true,
         false},
        {"launch failed",
         AgentKind::claude,
         {StatusEvent::launchFailed("no token")},
         ConsoleState::error,
         "no token",
         true,
         false},
        {"started on ready is no change", AgentKind::claude, {started}, ConsoleState::ready, {}, false, false},
        {"events ignored once exited",
         AgentKind::claude,
         {StatusEvent::processExited(0), H(hook("UserPromptSubmit"))},
         ConsoleState::exited,
         "exited with code 0",
         false,
         false},
        {"started leaves exited",
         AgentKind::claude,
         {StatusEvent::processExited(0), started},
         ConsoleState::ready,
         {},
         true,
         false},
        {"hook in codex ignored",
         AgentKind::codex,
         {H(hook("UserPromptSubmit"))},
         ConsoleState::ready,
         {},
         false,
         false},
        {"codex log in claude ignored",
         AgentKind::claude,
         {C(CodexLogEvent::taskStarted())},
         ConsoleState::ready,
         {},
         false,
         false},
        {"notification in claude ignored",
         AgentKind::claude,
         {notify(9, "done")},
         ConsoleState::ready,
         {},
         false,
         false},
        {"program status in shell ignored", AgentKind::zsh, {status("working")}, ConsoleState::ready, {}, false, false},
        {"prompt submit", AgentKind::claude, {H(hook("UserPromptSubmit"))}, ConsoleState::working, {}, true, false},
        {"stop ends the turn",
         AgentKind::claude,
         {H(hook("UserPromptSubmit")), H(hook("Stop"))},
         ConsoleState::ready,
         {},
         true,
         true},
        {"permission with tool",
         AgentKind::claude,
         {H(withTool(hook("PermissionRequest"), "Bash"))},
         ConsoleState::needsYou,
         "approve Bash",
         true,
         false},
        {"permission without tool",
         AgentKind::claude,
         {H(hook("PermissionRequest"))},
         ConsoleState::needsYou,
         {},
         true,
         false},
        {"notification permission prompt",
         AgentKind::claude,
         {H(notification)},
         ConsoleState::needsYou,
         "Claude needs your permission",
         true,
         false},
        {"notification other type",
         AgentKind::claude,
         {H(hook("Notification"))},
         ConsoleState::ready,
         {},
         false,
         false},
        {"stop failure without error",
         AgentKind::claude,
         {H(hook("StopFailure"))},
         ConsoleState::error,
         "API error",
         true,
         false},
        {"stop failure rate limit",
         AgentKind::claude,
         {H(withError(hook("StopFailure"), "rate_limit"))},
         ConsoleState::error,
         "rate_limit",
         true,
         false},
        {"other hook", AgentKind::claude, {H(hook("SessionEnd"))}, ConsoleState::ready, {}, false, false},
        {"status working",
         AgentKind::claude,
         {status("working", {}, "Reading")},
         ConsoleState::working,
         "Reading",
         true,
         false},
        {"status blocked kind",
         AgentKind::codex,
         {status("blocked", "question")},
         ConsoleState::needsYou,
         "waiting for question",
         true,
         false},
        {"status blocked message wins",
         AgentKind::codex,
         {status("blocked", "question", "Pick one")},
         ConsoleState::needsYou,
         "Pick one",
         true,
         false},
        {"status blocked bare", AgentKind::claude, {status("blocked")}, ConsoleState::needsYou, {}, true, false},
        {"status done ends the turn",
         AgentKind::claude,
         {status("working"), status("done", {}, "All set")},
         ConsoleState::ready,
         "All set",
         true,
         true},
        {"status done repeated",
         AgentKind::claude,
         {status("working"), status("done", {}, "All set"), status("done", {}, "All set")},
         ConsoleState::ready,
         "All set",
         false,
         false},
        {"status idle ends the turn",
         AgentKind::codex,
         {status("working"), status("idle")},
         ConsoleState::ready,
         {},
         true,
         true},
        {"status error", AgentKind::claude, {status("error", {}, "boom")}, ConsoleState::error, "boom", true, false},
        {"status unknown text",
         AgentKind::claude,
         {status("working"), status("thinking")},
         ConsoleState::working,
         {},
         false,
         false},
        {"hooks muted after status",
         AgentKind::claude,
         {status("idle"), H(hook("UserPromptSubmit"))},
         ConsoleState::ready,
         {},
         false,
         false},
        {"stop muted after status",
         AgentKind::claude,
         {status("working"), H(hook("Stop"))},
         ConsoleState::working,
         {},
         false,
         false},
        {"permission fills empty detail",
         AgentKind::claude,
         {status("blocked"), H(withTool(hook("PermissionRequest"), "Edit"))},
         ConsoleState::needsYou,
         "approve Edit",
         true,
         false},
        {"stop failure still applies",
         AgentKind::claude,
         {status("working"), H(hook("StopFailure"))},
         ConsoleState::error,
         "API error",
         true,
         false},
        {"new process forgets status",
         AgentKind::claude,
         {status("idle"), started, H(hook("UserPromptSubmit"))},
         ConsoleState::working,
         {},
         true,
         false},
        {"codex task started",
         AgentKind::codex,
         {C(CodexLogEvent::taskStarted())},
         ConsoleState::working,
         {},
         true,
         false},
        {"codex task complete",
         AgentKind::codex,
         {C(CodexLogEvent::taskStarted()), C(CodexLogEvent::taskComplete(QStringLiteral("Fixed")))},
         ConsoleState::ready,
         "Fixed",
         true,
         true},
        {"codex aborted",
         AgentKind::codex,
         {C(CodexLogEvent::taskStarted()), C(CodexLogEvent::turnAborted())},
         ConsoleState::ready,
         {},
         true,
         true},
        {"codex progress in needsYou",
         AgentKind::codex,
         {notify(9, "Approval requested: rm"), C(CodexLogEvent::progress())},
         ConsoleState::working,
         {},
         true,
         false},
        {"codex progress in ready",
         AgentKind::codex,
         {C(CodexLogEvent::progress())},
         ConsoleState::ready,
         {},
         false,
         false},
        {"codex approval notification",
         AgentKind::codex,
         {notify(9, "Codex wants to edit a.txt")},
         ConsoleState::needsYou,
         "Codex wants to edit a.txt",
         true,
         false},
        {"codex plan prompt",
         AgentKind::codex,
         {notify(9, "Plan mode prompt: go?")},
         ConsoleState::needsYou,
         "Plan mode prompt: go?",
         true,
         false},
        {"plan words without blank",
         AgentKind::codex,
         {C(CodexLogEvent::taskStarted()), notify(9, "Plan mode prompt:")},
         ConsoleState::ready,
         "Plan mode prompt:",
         true,
         true},
        // A turn ends once, whether it asked for the user on the way or not.
        {"a turn that asked for permission ends ready",
         AgentKind::claude,
         {H(hook("UserPromptSubmit")), H(withTool(hook("PermissionRequest"), "Bash")), H(hook("Stop"))},
         ConsoleState::ready,
         {},
         true,
         true},
        {"a turn the user ended by denying a request",
         AgentKind::claude,
         {status("working"), status("blocked", "permission", "Allow rm?"), status("idle")},
         ConsoleState::ready,
         {},
         true,
         true},
        {"a codex approval answered by the task's end",
         AgentKind::codex,
         {C(CodexLogEvent::taskStarted()), notify(9, "Approval requested: rm"),
          C(CodexLogEvent::taskComplete(QStringLiteral("Removed")))},
         ConsoleState::ready,
         "Removed",
         true,
         true},
        {"the generic permission notice keeps the tool to approve",
         AgentKind::claude,
         {H(hook("UserPromptSubmit")), H(withTool(hook("PermissionRequest"), "Bash")), H(notification)},
         ConsoleState::needsYou,
         "approve Bash",
         false,
         false},
        {"a question dialog replaces the tool to approve",
         AgentKind::claude,
         {H(withTool(hook("PermissionRequest"), "Bash")), H(elicitation)},
         ConsoleState::needsYou,
         "Which one?",
         true,
         false},
        // Once Codex reports its status, its log only records what it says.
        {"a late task start cannot undo a pending approval",
         AgentKind::codex,
         {C(CodexLogEvent::taskStarted()), notify(9, "Approval requested: rm"), status("blocked", "permission"),
          C(CodexLogEvent::taskStarted())},
         ConsoleState::needsYou,
         "Approval requested: rm",
         false,
         false},
        {"late progress cannot undo a pending approval",
         AgentKind::codex,
         {status("blocked", "permission"), C(CodexLogEvent::progress())},
         ConsoleState::needsYou,
         "waiting for permission",
         false,
         false},
        {"a late abort cannot undo a report",
         AgentKind::codex,
         {status("working"), C(CodexLogEvent::turnAborted())},
         ConsoleState::working,
         {},
         false,
         false},
        {"after a report the answer is recorded while working",
         AgentKind::codex,
         {status("working"), C(CodexLogEvent::taskComplete(QStringLiteral("Fixed")))},
         ConsoleState::working,
         {},
         true,
         false},
        {"after a report the answer is the detail of a ready console",
         AgentKind::codex,
         {status("working"), status("idle"), C(CodexLogEvent::taskComplete(QStringLiteral("Fixed")))},
         ConsoleState::ready,
         "Fixed",
         true,
         false},
        {"a new process forgets the reports",
         AgentKind::codex,
         {status("blocked"), started, C(CodexLogEvent::taskStarted())},
         ConsoleState::working,
         {},
         true,
         false},
        // A report without a message keeps what another source said about the same state.
        {"a report without a message keeps the approval text",
         AgentKind::codex,
         {C(CodexLogEvent::taskStarted()), notify(9, "Approval requested: rm"), status("blocked", "permission")},
         ConsoleState::needsYou,
         "Approval requested: rm",
         false,
         false},
        {"a report without a message keeps the finished answer",
         AgentKind::codex,
         {C(CodexLogEvent::taskStarted()), C(CodexLogEvent::taskComplete(QStringLiteral("Fixed"))), status("idle")},
         ConsoleState::ready,
         "Fixed",
         false,
         false},
        {"a report with a message replaces the approval text",
         AgentKind::codex,
         {notify(9, "Approval requested: rm"), status("blocked", "permission", "Allow rm?")},
         ConsoleState::needsYou,
         "Allow rm?",
         true,
         false},
        {"a report of another state without a message clears the detail",
         AgentKind::codex,
         {notify(9, "Approval requested: rm"), status("working")},
         ConsoleState::working,
         {},
         true,
         false},
        // An error report says nothing of why; the failed turn's log line does, in either order.
        {"codex: an error report without a message takes the failed turn's reason",
         AgentKind::codex,
         {status("working"), status("error"), C(CodexLogEvent::taskComplete(std::nullopt, QStringLiteral("Overloaded")))},
         ConsoleState::error,
         "Overloaded",
         true,
         false},
        {"codex: the failed turn's reason read before the error report",
         AgentKind::codex,
         {status("working"), C(CodexLogEvent::taskComplete(std::nullopt, QStringLiteral("Overloaded"))), status("error")},
         ConsoleState::error,
         "Overloaded",
         true,
         false},
        {"codex: an error report's own message stays",
         AgentKind::codex,
         {status("working"), status("error", {}, QStringLiteral("Boom")),
          C(CodexLogEvent::taskComplete(std::nullopt, QStringLiteral("Overloaded")))},
         ConsoleState::error,
         "Boom",
         false,
         false},
        {"codex: a reason from an earlier turn is not taken",
         AgentKind::codex,
         {C(CodexLogEvent::taskComplete(std::nullopt, QStringLiteral("Old"))), status("working"), status("error")},
         ConsoleState::error,
         {},
         true,
         false},
        {"codex without reports: a failed turn is an error with its reason",
         AgentKind::codex,
         {C(CodexLogEvent::taskStarted()), C(CodexLogEvent::taskComplete(std::nullopt, QStringLiteral("Overloaded")))},
         ConsoleState::error,
         "Overloaded",
         true,
         false},
        // Claude Code's own error report says more than the StopFailure hook's error kind.
        {"claude: a StopFailure after the program's error report keeps its message",
         AgentKind::claude,
         {status("working"), status("error", {}, QStringLiteral("API Error: Repeated 529 Overloaded errors")),
          H(withError(hook("StopFailure"), "server_error"))},
         ConsoleState::error,
         "API Error: Repeated 529 Overloaded errors",
         true,
         false},
        {"claude: the program's error report after a StopFailure takes over",
         AgentKind::claude,
         {status("working"), H(withError(hook("StopFailure"), "server_error")),
          status("error", {}, QStringLiteral("API Error: Repeated 529 Overloaded errors"))},
         ConsoleState::error,
         "API Error: Repeated 529 Overloaded errors",
         true,
         false},
        {"claude: a StopFailure fills an error report without a message",
         AgentKind::claude,
         {status("working"), status("error"), H(withError(hook("StopFailure"), "server_error"))},
         ConsoleState::error,
         "server_error",
         true,
         false},
        {"claude: a StopFailure after a working report with a message replaces it",
         AgentKind::claude,
         {status("working", {}, QStringLiteral("Thinking")), H(withError(hook("StopFailure"), "server_error"))},
         ConsoleState::error,
         "server_error",
         true,
         false},
        {"codex other notification code",
         AgentKind::codex,
         {notify(777, "Build: done")},
         ConsoleState::ready,
         {},
         false,
         false},
    };
    // The rows are independent: each gets its own model, and the row's name identifies it when a
    // check fails.
    for (const Row& row : rows) {
        StatusModel model(row.agent, std::nullopt);
        // Plays all events but the last. Writing i + 1 < size() avoids subtracting from an
        // unsigned size, and a row with one event skips the loop. The return values are of no
        // interest here.
        for (size_t i = 0; i + 1 < row.events.size(); ++i) model.apply(row.events[i], t0);
        // Must be read after the scene is set and before the last event, since turnFinished needs
        // the state that event found.
        const ConsoleState before = model.state;
        // The last event comes five seconds later than the others. A repeated "done" with the same
        // message still has to return false, so a later time alone is no change.
        const bool changed = model.apply(row.events.back(), t0.addSecs(5));
        EXPECT_EQ(model.state, row.state) << row.name;
        EXPECT_EQ(model.detail, row.detail) << row.name;
        EXPECT_EQ(changed, row.changed) << row.name;
        // Both parts are needed. A late Codex answer on a ready console does change the model, but
        // the console was ready before, so no second turn end may be reported.
        EXPECT_EQ(changed && turnFinished(before, model.state, row.events.back()), row.finished) << row.name;
    }
}

// Covers what the table leaves out: the session id, the last answer and when its turn ended, and
// the stored failure. The same model is used step by step, so the order of the calls matters.
TEST(StatusModel, SessionsAnswersAndFailures) {
    StatusModel claude(AgentKind::claude, QStringLiteral("old"));
    // A SessionStart without an id keeps the known session and reports no change, so the console
    // does not lose what it would resume.
    EXPECT_FALSE(claude.apply(StatusEvent::hook(hook("SessionStart")), t0));
    EXPECT_EQ(claude.sessionId, "old");
    // With an id, the hook's session replaces the one the model was created with.
    auto start = hook("SessionStart");
    start.sessionId = QStringLiteral("abc-123");
    EXPECT_TRUE(claude.apply(StatusEvent::hook(start), t0));
    EXPECT_EQ(claude.sessionId, "abc-123");

    auto stop = hook("Stop");
    stop.lastAssistantMessage = QStringLiteral("Done.");
    // Puts the model into working first, so that the following Stop ends a turn and does not
    // merely arrive at a ready console.
    claude.apply(StatusEvent::hook(hook("UserPromptSubmit")), t0);
    EXPECT_TRUE(claude.apply(StatusEvent::hook(stop), t0.addSecs(9)));
    EXPECT_EQ(claude.lastAssistantMessage, "Done.");
    // The finish time is the time passed with the Stop event, nine seconds after the prompt, and
    // not the moment the model handled it.
    EXPECT_EQ(claude.lastTurnFinishedAt, t0.addSecs(9));

    // Known error names map to a kind without text. Anything else becomes other and keeps its
    // text, and a missing error becomes other with "unknown". The comparison is case-sensitive, so
    // "RATE_LIMIT" is not a usage limit. Two different names lead to authentication.
    const struct {
        std::optional<QString> error;
        StopFailureKind expected;
    } failures[] = {
        {std::nullopt, {StopFailureKind::Kind::other, "unknown"}},
        {QStringLiteral("rate_limit"), {StopFailureKind::Kind::usageLimit, {}}},
        {QStringLiteral("RATE_LIMIT"), {StopFailureKind::Kind::other, "RATE_LIMIT"}},
        {QStringLiteral("authentication_failed"), {StopFailureKind::Kind::authentication, {}}},
        {QStringLiteral("oauth_org_not_allowed"), {StopFailureKind::Kind::authentication, {}}},
    };
    for (const auto& f : failures) EXPECT_EQ(StopFailureKind::fromError(f.error), f.expected);

    claude.apply(StatusEvent::hook(withError(hook("StopFailure"), "rate_limit")), t0);
    // Stops the test here if no failure was stored; otherwise the check after the next prompt
    // would pass without proving that the prompt cleared it.
    ASSERT_TRUE(claude.lastStopFailure);
    // A new prompt starts a new attempt, so the failure of the last one must not outlive it.
    EXPECT_TRUE(claude.apply(StatusEvent::hook(hook("UserPromptSubmit")), t0));
    EXPECT_FALSE(claude.lastStopFailure);

    StatusModel codex(AgentKind::codex, std::nullopt);
    // For Codex the session id comes from the log's session entry instead of a hook.
    EXPECT_TRUE(codex.apply(StatusEvent::codexLog(CodexLogEvent::sessionMeta("019a-s", "/p")), t0));
    EXPECT_EQ(codex.sessionId, "019a-s");
    // An empty id is no session: the entry is ignored and reported as no change.
    EXPECT_FALSE(codex.apply(StatusEvent::codexLog(CodexLogEvent::sessionMeta("", "/p")), t0));
    // A task that completes without an answer leaves the field absent, and does not store an empty
    // text.
    codex.apply(StatusEvent::codexLog(CodexLogEvent::taskComplete(std::nullopt)), t0);
    EXPECT_EQ(codex.lastAssistantMessage, std::nullopt);
    // A turn without an answer (it failed) leaves the last answer, reports or not.
    for (const bool reports : {false, true}) {
        // The model starts anew on each pass, so an answer kept from the first pass cannot make
        // the second one succeed.
        StatusModel model(AgentKind::codex, std::nullopt);
        // A status report first means the log entries below no longer set the state and are merely
        // recorded. Both ways have to treat the answer alike.
        if (reports) model.apply(status("working"), t0);
        model.apply(StatusEvent::codexLog(CodexLogEvent::taskComplete(QStringLiteral("Fixed"))), t0);
        // A failed turn brings a reason and no answer. The reason must not be taken for an answer,
        // nor may the missing answer erase "Fixed".
        model.apply(StatusEvent::codexLog(CodexLogEvent::taskComplete(std::nullopt, QStringLiteral("Overloaded"))),
                    t0);
        EXPECT_EQ(model.lastAssistantMessage, "Fixed") << reports;
        // The same without a reason: a completion that says nothing at all also leaves the earlier
        // answer in place.
        model.apply(StatusEvent::codexLog(CodexLogEvent::taskComplete(std::nullopt)), t0);
        EXPECT_EQ(model.lastAssistantMessage, "Fixed") << reports;
    }
}
