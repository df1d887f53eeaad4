/*
 * Runs one console through repeated starts, stops and exits of a child process. start retires the
 * former child, raises m_generation, works out a StartPlan, spawns and marks the console running;
 * processExited later reports the exit or falls back to a fresh start. Exit and log callbacks hop
 * to the main thread, find the controller through m_anchor and are dropped when their generation
 * is out of date. Status events pass through apply, which updates the model, then the record, then
 * tells the owner. write also notes Enters, which help to match a new Codex log.
 */
#include "CobaltineKit/Console/ConsoleController.h"

#include "CobaltineKit/Agents/AgentLauncher.h"
#include "CobaltineKit/Agents/ClaudeLiveSessions.h"
#include "CobaltineKit/Agents/SessionIdentity.h"
#include "CobaltineKit/Agents/ShellEnvironment.h"
#include "CobaltineKit/Base/TextFold.h"

#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <cstring>

namespace cobaltine {

namespace {

// Runs `task` on the main thread's event loop, after what is already queued there.
void onMainThread(std::function<void()> task) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
}

// Session identities from a workspace file end up on command lines: anything but a plain token is absent.
ConsoleRecord withAcceptedSessions(ConsoleRecord record) {
    record.sessionId = acceptedSessionId(record.sessionId);
    record.resumeSessionId = acceptedSessionId(record.resumeSessionId);
    return record;
}

QString newSessionIdentity() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(); }

}  // namespace

// No child is started here. The status model is built from m_record after its session identities
// have been filtered, which relies on m_record being declared before m_status. The detector is a
// placeholder, so that m_detector is set before the first spawn.
ConsoleController::ConsoleController(ConsoleRecord record, ConsoleEnvironment environment,
                                     std::shared_ptr<PTYSpawning> spawner, std::shared_ptr<ConsoleOutput> output,
                                     std::shared_ptr<RolloutMatcher> matcher, std::shared_ptr<RetiringSet> retiring)
    : m_record(withAcceptedSessions(std::move(record))), m_status(m_record.agent, m_record.sessionId),
      m_stateChangedAt(QDateTime::currentDateTimeUtc()), m_outputWatcher(std::make_shared<OutputWatcher>()),
      m_environment(std::move(environment)), m_spawner(std::move(spawner)), m_output(std::move(output)),
      m_matcher(std::move(matcher)), m_retiring(std::move(retiring)),
      m_detector(std::make_shared<ResumeFailureDetector>(false, std::nullopt, 8.0, QDateTime::currentDateTimeUtc())),
      m_codexTailToken(QUuid::createUuid()), m_anchor(std::make_shared<ConsoleController*>(this)) {}

// Emptying the anchor first turns main-thread tasks that are still queued into no-ops: they hold
// the shared anchor, not the controller.
ConsoleController::~ConsoleController() {
    *m_anchor = nullptr;
    retireRunningProcess();
}

std::optional<int> ConsoleController::pid() const {
    if (!m_pty || m_pty->pid() <= 0) return std::nullopt;
    return m_pty->pid();
}

void ConsoleController::changed() {
    if (onChange) onChange(*this);
}

void ConsoleController::notice(const QString& text) {
    m_output->printNotice(text);
    if (onNotice) onNotice(text);
}

// Lets go of the child and the log tail without firing a callback. The handle enters the retiring
// set before the controller drops it, and the exit callback prunes that set. The generation is
// left alone: start and stop raise it themselves so that the old child's exit is ignored.
void ConsoleController::retireRunningProcess() {
    if (m_isPaused && m_pty) m_pty->sendSignal(SIGCONT);  // so it can handle the hang-up
    m_isPaused = false;
    if (m_pty) {
        m_pty->terminate();
        m_retiring->add(m_pty);
        m_pty.reset();
    }
    if (m_codexTail) {
        m_codexTail->stop();
        m_codexTail.reset();
    }
    m_isRunning = false;
}

// What one start will do, worked out step by step before the child is spawned.
struct ConsoleController::StartPlan {
    LaunchIntent intent = LaunchIntent::fresh();
    std::optional<QString> recordedSessionId;  // the identity the record gets once the child runs
    std::optional<QString> token;              // the account's token for a Claude Code console
    std::optional<PermissionMode> permissionMode;
    bool withoutAutoApprove = false;  // the record asks for auto-approve but Settings do not allow it
    // Filled in by spawnChild; an invalid time until then.
    QDateTime spawnedAt;
};

// The old pid is read before retirement drops the handle, because chooseConversation passes it to
// the check for live sessions. Raising the generation makes the retired child's exit stale: if
// this start moves it from 4 to 5, an exit that carries 4 is dropped in processExited. Each later
// step may end the start early, after the failure has been put into the status.
void ConsoleController::start(StartMode mode) {
    const std::optional<pid_t> previousPid = pid();
    retireRunningProcess();
    const int generation = ++m_generation;
    StartPlan plan = chooseConversation(mode, previousPid);
    resetForStart();
    if (!takeAccountToken(plan)) return;
    choosePermissionMode(plan);

    LaunchSpec spec;
    try {
        spec = AgentLauncher::spec(m_record.agent, plan.intent, plan.permissionMode, launchContext(plan));
    } catch (const LaunchError&) {
        // apply announces an accepted event itself, so changed() is called here only when the
        // model did not take it. The same pattern follows other exits and starts.
        if (!apply(StatusEvent::processExited(127))) changed();
        return;
    }
    if (!spawnChild(spec, plan, generation)) return;
    markStarted(plan, generation);
}

// Decides which conversation the child opens and which identity the record gets afterwards,
// without touching the record. A resume with no recorded session becomes a fresh start for Claude
// and Codex. A fresh Codex start has no identity yet; apply copies one into the record when the
// status model gains it.
ConsoleController::StartPlan ConsoleController::chooseConversation(StartMode mode,
                                                                   const std::optional<pid_t>& previousPid) const {
    StartPlan plan;
    const bool resumable = mode == StartMode::resume && m_record.sessionId;
    switch (m_record.agent) {
    case AgentKind::claude:
        // A session that is live elsewhere is forked: if the record holds A, the child continues
        // from A under a new identity B, and B is what markStarted records.
        if (resumable &&
            ClaudeLiveSessions::isLive(*m_record.sessionId, m_environment.claudeSessionsDir, previousPid)) {
            plan.recordedSessionId = newSessionIdentity();
            plan.intent = LaunchIntent::fork(*m_record.sessionId, *plan.recordedSessionId);
        } else if (resumable) {
            plan.recordedSessionId = m_record.sessionId;
            plan.intent = LaunchIntent::resume(*m_record.sessionId);
        } else {
            plan.recordedSessionId = newSessionIdentity();
            plan.intent = LaunchIntent::fresh(plan.recordedSessionId);
        }
        break;
    case AgentKind::codex:
        if (resumable) {
            plan.recordedSessionId = m_record.sessionId;
            plan.intent = LaunchIntent::resume(*m_record.sessionId);
        }
        break;
    case AgentKind::zsh: plan.recordedSessionId = m_record.sessionId; break;
    }
    return plan;
}

// Runs before the steps that can fail, so that a failure event meets a new status model and not
// the state of the last run. The time of the state change is renewed even if the state is the same
// as before. No callback fires here; the later steps announce the result.
void ConsoleController::resetForStart() {
    m_status = StatusModel(m_record.agent, m_record.sessionId);
    m_record.lastState = m_status.state;
    m_stateChangedAt = QDateTime::currentDateTimeUtc();
    m_resumeUnavailableReason.reset();
    m_typedLine.clear();
    m_hasUnsentDraft = false;
}

// Returns true with no token when the agent is not Claude or no account is chosen. A missing or
// unreadable token ends the start with a launchFailed event. When no lookup function was supplied,
// the account counts as removed.
bool ConsoleController::takeAccountToken(StartPlan& plan) {
    if (m_record.agent != AgentKind::claude || !m_record.claudeAccountId) return true;
    const ClaudeCredentialLookup lookup = m_environment.claudeCredential
                                              ? m_environment.claudeCredential(*m_record.claudeAccountId)
                                              : ClaudeCredentialLookup::removed();
    if (const auto* found = std::get_if<ClaudeCredentialLookup::Token>(&lookup.value)) {
        plan.token = found->token;
    } else if (const auto* missing = std::get_if<ClaudeCredentialLookup::Missing>(&lookup.value)) {
        apply(StatusEvent::launchFailed(
            missing->accountName + QStringLiteral(" has no token on this computer — Settings ▸ Agents ▸ Renew token")));
        return false;
    } else if (const auto* unreadable = std::get_if<ClaudeCredentialLookup::Unreadable>(&lookup.value)) {
        apply(StatusEvent::launchFailed(
            QStringLiteral("Couldn't read the token for %1 (%2)").arg(unreadable->accountName, unreadable->reason)));
        return false;
    } else {
        // A removed account does not stop the start: the record forgets it, and the plan goes on
        // without a token.
        m_record.claudeAccountId.reset();
        notice(QStringLiteral("That Claude account was removed — this console now uses Main."));
    }
    return true;
}

// Without an allowsAutoApprove function the answer is no. Only the plan is lowered to the default
// mode; the record keeps its bypassPermissions, so a later start can use it once Settings allow
// it.
void ConsoleController::choosePermissionMode(StartPlan& plan) const {
    plan.withoutAutoApprove = m_record.permissionMode == PermissionMode::bypassPermissions &&
                              !(m_environment.allowsAutoApprove && m_environment.allowsAutoApprove(m_record.agent));
    plan.permissionMode =
        plan.withoutAutoApprove ? std::optional(PermissionMode::defaultMode) : m_record.permissionMode;
}

LaunchContext ConsoleController::launchContext(const StartPlan& plan) const {
    LaunchContext context;
    context.consoleId = m_record.id;
    context.name = m_record.name;
    context.cwd = m_record.cwd;
    context.socketPath = m_environment.socketPath;
    context.claudeSettingsPath = m_environment.claudeSettingsPath;
    context.baseEnvironment = m_environment.baseEnvironment;
    context.searchPath = m_environment.searchPath;
    context.loginShell = ShellEnvironment::userShell(m_environment.baseEnvironment);
    context.claudeBinary = m_environment.claudeBinary;
    context.codexBinary = m_environment.codexBinary;
    context.claudeOAuthToken = plan.token;
    // The owner's status line is looked up for the console's own folder, and only for Claude; if
    // none is found, statusLineCommand keeps its default.
    if (m_record.agent == AgentKind::claude && m_environment.ownerStatusLine) {
        if (const auto owner = m_environment.ownerStatusLine(m_record.cwd)) context.statusLineCommand = owner->command;
    }
    return context;
}

// Sets m_pty on success; on failure it stays empty, as retireRunningProcess left it, and the
// console is not marked running. The start time is taken before the spawn because bindCodexTail
// later passes it on for finding the new log, which must not seem older than the child.
bool ConsoleController::spawnChild(const LaunchSpec& spec, StartPlan& plan, int generation) {
    const bool resuming = plan.intent.kind != LaunchIntent::Kind::fresh;
    plan.spawnedAt = QDateTime::currentDateTimeUtc();
    // Each child gets its own detector, made before the spawn because output may arrive at once.
    // The output callback keeps this one, so late output of a retired child cannot reach the
    // detector of its successor. A fork counts as resuming, like a plain resume.
    m_detector = std::make_shared<ResumeFailureDetector>(
        resuming, resuming ? std::optional<QString>(plan.intent.sessionId) : std::nullopt,
        m_environment.resumeFailureWindow, plan.spawnedAt);

    // Holds nothing of the main thread: the read thread may be the last to let go of it.
    auto onOutput = [feed = m_output->threadSafeFeed(), detector = m_detector,
                     watcher = m_outputWatcher](QByteArrayView chunk) {
        feed(chunk);
        detector->observe(chunk, QDateTime::currentDateTimeUtc());
        watcher->feed(chunk);
    };
    auto onExit = [retiring = m_retiring, anchor = m_anchor, generation](int exitCode) {
        retiring->prune();
        // The anchor is looked at only inside the main-thread task. The controller is also
        // destroyed on that thread, so it cannot go away between the test and the call.
        onMainThread([anchor, generation, exitCode] {
            if (ConsoleController* self = *anchor) self->processExited(generation, exitCode);
        });
    };
    try {
        m_pty = m_spawner->spawn(spec, m_size, std::move(onOutput), std::move(onExit));
    } catch (const PTYError& error) {
        const QString reason = error.kind() == PTYError::Kind::missingFolder
                                   ? QStringLiteral("the folder “%1” doesn't exist.").arg(error.folder())
                                   : QString::fromLocal8Bit(std::strerror(error.errorNumber()));
        notice(QStringLiteral("Couldn't start %1: %2").arg(displayName(m_record.agent), reason));
        if (!apply(StatusEvent::processExited(126))) changed();
        return false;
    } catch (const std::exception& error) {
        notice(QStringLiteral("Couldn't start %1: %2")
                   .arg(displayName(m_record.agent), QString::fromLocal8Bit(error.what())));
        if (!apply(StatusEvent::processExited(126))) changed();
        return false;
    }
    m_output->followChild(m_pty);
    return true;
}

// The record takes its new session identity only now, so a start that failed earlier leaves the
// former one in place for another try. The status model is rebuilt to carry the same identity.
void ConsoleController::markStarted(const StartPlan& plan, int generation) {
    const AgentKind agent = m_record.agent;
    m_record.sessionId = plan.recordedSessionId;
    m_status = StatusModel(agent, plan.recordedSessionId);
    if (plan.intent.kind == LaunchIntent::Kind::fork)
        notice(QStringLiteral("This conversation is open in another terminal — continuing in a copy."));
    if (plan.withoutAutoApprove) notice(QStringLiteral("Auto-approve is off in Settings — started without it."));
    // Set before the event is applied, so that the callbacks it fires already see a running
    // console.
    m_isRunning = true;
    if (!apply(StatusEvent::processStarted())) changed();
    // A callback may have stopped or restarted the console meanwhile.
    if (agent == AgentKind::codex && generation == m_generation) bindCodexTail(plan.intent, plan.spawnedAt, generation);
}

// Handles the exit of the current child; one that was stopped or replaced carries an older
// generation and is ignored. The flags and handles are cleared before any callback runs, so a
// callback may start the console again.
void ConsoleController::processExited(int generation, int exitCode) {
    if (generation != m_generation) return;  // a retired process
    m_isRunning = false;
    m_isPaused = false;
    m_hasUnsentDraft = false;
    m_pty.reset();
    bool tailBound = false;
    if (m_codexTail) {
        // Has to be asked before the tail is dropped; the missing-log message below depends on it.
        tailBound = m_codexTail->isBound();
        m_codexTail->stop();
        m_codexTail.reset();
    }
    // Tested before the exit event is applied, so a failed resume leads straight to the fresh
    // start and its exit is not shown as the console's final state.
    if (m_detector->isResumeFailure(m_record.agent, exitCode, QDateTime::currentDateTimeUtc())) {
        resumeFallback(generation);
        return;
    }
    if (m_record.agent == AgentKind::codex && !tailBound && !m_record.sessionId && !m_record.resumeSessionId)
        m_resumeUnavailableReason = QStringLiteral("Codex wrote no session log for this card, so it can't be resumed.");
    if (!apply(StatusEvent::processExited(exitCode))) changed();
}

// Keeps the identity that could not be resumed as resumeSessionId, since the fresh start replaces
// or clears sessionId. The new child is spawned with a detector that is not resuming, which keeps
// the fallback from repeating itself.
void ConsoleController::resumeFallback(int generation) {
    if (generation != m_generation) return;
    m_detector->disarm();
    m_record.resumeSessionId = m_detector->sessionId();
    notice(QStringLiteral("Couldn't resume — started fresh"));
    start(StartMode::fresh);
}

// A resumed conversation is followed in its known log; any other start looks for a new log by
// folder and start time, with the Enter history to help the matcher.
void ConsoleController::bindCodexTail(const LaunchIntent& intent, const QDateTime& spawnedAt, int generation) {
    CodexLogTail::Mode mode = intent.kind == LaunchIntent::Kind::resume
                                  ? CodexLogTail::Mode(CodexLogTail::FollowExisting{intent.sessionId})
                                  : CodexLogTail::Mode(CodexLogTail::DiscoverNew{m_record.cwd, spawnedAt});
    // The generation alone does not tell tails apart, because /new binds a second one while the
    // same child runs. A new token for each tail drops events that the previous one had already
    // queued. It must be set before the callback below captures it.
    m_codexTailToken = QUuid::createUuid();
    auto onEvent = [anchor = m_anchor, generation, token = m_codexTailToken](const CodexLogEvent& event) {
        onMainThread([anchor, generation, token, event] {
            ConsoleController* self = *anchor;
            if (self && self->m_generation == generation && self->m_codexTailToken == token)
                self->apply(StatusEvent::codexLog(event));
        });
    };
    m_codexTail = CodexLogTail::create(m_environment.codexSessionsRoot, std::move(mode), m_matcher, m_enter.submissions(),
                                       0.25, 20.0, std::move(onEvent));
    m_codexTail->start();
}

// Returns false, with no callback, when the model does not take the event. Otherwise the record is
// brought up to date first, so callbacks read the new state; they fire in the order onNeedsYou,
// onChange, onFinished.
bool ConsoleController::apply(const StatusEvent& event) {
    const ConsoleState before = m_status.state;
    if (!m_status.apply(event, QDateTime::currentDateTimeUtc())) return false;
    if (m_status.sessionId && m_status.sessionId != m_record.sessionId) m_record.sessionId = m_status.sessionId;
    m_record.lastState = m_status.state;
    // An accepted event that leaves the state as it was still calls onChange but keeps this time.
    // Likewise onNeedsYou fires on entering needsYou, not again for a second event within it.
    if (m_status.state != before) m_stateChangedAt = QDateTime::currentDateTimeUtc();
    if (m_status.state == ConsoleState::needsYou && before != ConsoleState::needsYou && onNeedsYou) onNeedsYou(*this);
    changed();
    if (turnFinished(before, m_status.state, event) && onFinished) onFinished(*this, before);
    return true;
}

// The child cannot catch or ignore SIGSTOP, so it stays stopped until a SIGCONT, sent by unpause
// or by retireRunningProcess.
void ConsoleController::pause() {
    if (!m_isRunning || m_isPaused || !m_pty) return;
    m_pty->sendSignal(SIGSTOP);
    m_isPaused = true;
    changed();
}

void ConsoleController::unpause() {
    if (!m_isPaused) return;
    if (m_pty) m_pty->sendSignal(SIGCONT);
    m_isPaused = false;
    changed();
}

// Raising the generation also cancels a delayed Enter from sendPrompt and queued log events. No
// callback fires and the status model is not told, so a caller that shows the console has to
// refresh it.
void ConsoleController::stop() {
    ++m_generation;
    retireRunningProcess();
    m_hasUnsentDraft = false;
}

// The handle is copied before stop drops it, so the caller can still follow the child as it ends.
// Empty when no child runs.
std::shared_ptr<PTYHandle> ConsoleController::stopForQuit() {
    std::shared_ptr<PTYHandle> handle = m_pty;
    stop();
    return handle;
}

void ConsoleController::sendReply(QByteArrayView bytes) {
    if (m_pty && !bytes.isEmpty()) m_pty->write(bytes.toByteArray());
}

// Sends the bytes first, then does the bookkeeping for Enter. For Codex, feed yields an entry for
// each submitted line; for other agents a chunk counts as one press without text, however many
// carriage returns it holds.
void ConsoleController::write(QByteArrayView bytes, bool typed) {
    if (m_pty) m_pty->write(bytes.toByteArray());
    // A Codex console's Enters carry the text they submit: its new session log is told by that text.
    QList<std::optional<QString>> lines;
    if (m_record.agent == AgentKind::codex) {
        lines = m_typedLine.feed(bytes);
        // Done before the presses are recorded below, so that promptSubmitted reaches the new tail
        // and not the one being replaced.
        if (lines.contains(std::optional<QString>(QStringLiteral("/new")))) beginNewCodexSession();
        if (lines.isEmpty()) return;
    } else if (!bytes.contains('\r')) {
        return;
    }
    // Only the user's own Enter clears the draft mark; sendPrompt writes with typed set to false.
    if (typed) m_hasUnsentDraft = false;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Here lines is empty only for agents other than Codex, whose chunk contained a carriage
    // return.
    if (lines.isEmpty()) m_enter.press(now);
    for (const std::optional<QString>& line : lines) m_enter.press(now, TypedLine::asPrompt(line));
    if (m_record.agent == AgentKind::codex && m_codexTail) m_codexTail->promptSubmitted(now);
}

// The child and the generation stay the same; only the conversation changes. The identity is
// cleared until the new log supplies one. The state is set directly and not through apply, so
// onFinished does not fire.
void ConsoleController::beginNewCodexSession() {
    if (!m_isRunning || m_record.agent != AgentKind::codex) return;
    if (m_codexTail) {
        m_codexTail->stop();
        m_codexTail.reset();
    }
    m_record.sessionId.reset();
    m_status = StatusModel(AgentKind::codex, std::nullopt);
    if (m_record.lastState != ConsoleState::ready) {
        m_record.lastState = ConsoleState::ready;
        m_stateChangedAt = QDateTime::currentDateTimeUtc();
    }
    bindCodexTail(LaunchIntent::fresh(), QDateTime::currentDateTimeUtc(), m_generation);
    changed();
}

// Returns false, with nothing written, for a shell or a console that is paused or not running.
// True means that the text was written; a requested Enter is still to come. Text left unsubmitted
// marks a draft unless it is only white space.
bool ConsoleController::sendPrompt(const QString& text, bool submit, std::chrono::milliseconds submitDelay) {
    if (!m_isRunning || m_isPaused || m_record.agent == AgentKind::zsh || !m_pty) return false;
    // Pasted only into a program that asked for bracketed paste; any other reads the markers as keys.
    write(m_bracketedPaste ? PromptSender::pasteBytes(text) : PromptSender::typedBytes(text), false);
    m_lastPromptSentAt = QDateTime::currentDateTimeUtc();
    if (!submit) {
        if (!text.trimmed().isEmpty()) m_hasUnsentDraft = true;
        return true;
    }
    // Enter goes out as a separate, later write. The generation is captured so that it cannot land
    // in a child started during the delay, and the anchor covers a controller destroyed by then.
    QTimer::singleShot(submitDelay, QCoreApplication::instance(), [anchor = m_anchor, generation = m_generation] {
        ConsoleController* self = *anchor;
        if (self && self->m_generation == generation && self->m_isRunning) self->write("\r", false);
    });
    return true;
}

// The size is remembered even without a child, because the next spawn uses it.
void ConsoleController::resize(PTYSize size) {
    m_size = size;
    if (m_pty) m_pty->resize(size);
}

// The start steps call apply directly instead, since their failures come while m_isRunning is
// still false.
void ConsoleController::handle(const StatusEvent& event) {
    if (m_isRunning) apply(event);
}

void ConsoleController::receiveHook(const HookEvent& event) {
    if (m_isRunning) apply(StatusEvent::hook(event));
}

// Unknown members are merged, not replaced: with {a: 1, b: 2} in the record and {b: 3} in the new
// frame, the result is {a: 1, b: 3}.
void ConsoleController::move(const BoardRect& frame) {
    BoardRect moved = frame;
    moved.extra = m_record.frame.extra;
    for (auto it = frame.extra.cbegin(); it != frame.extra.cend(); ++it) moved.extra.insert(it.key(), it.value());
    m_record.frame = std::move(moved);
    changed();
}

void ConsoleController::rename(const QString& name) {
    m_record.name = TextFold::singleLine(name);
    changed();
}

void ConsoleController::setTeam(const std::optional<QUuid>& teamId) {
    if (m_record.teamId == teamId) return;
    m_record.teamId = teamId;
    changed();
}

// Takes effect at the next start, when choosePermissionMode reads it; a running child keeps its
// mode.
void ConsoleController::setPermissionMode(const std::optional<PermissionMode>& mode) {
    m_record.permissionMode = mode;
    changed();
}

void ConsoleController::setClaudeAccount(const std::optional<QUuid>& accountId) {
    if (m_record.agent != AgentKind::claude || m_record.claudeAccountId == accountId) return;
    m_record.claudeAccountId = accountId;
    changed();
}

// The comparison uses the filtered value, so a rejected target on a console that has none changes
// nothing and fires no callback.
void ConsoleController::setResumeTarget(const std::optional<QString>& target) {
    const std::optional<QString> sessionId = acceptedSessionId(target);
    if (m_record.resumeSessionId == sessionId) return;
    m_record.resumeSessionId = sessionId;
    changed();
}

// An identity that is not accepted leaves sessionId empty, and a Claude or Codex console then
// starts fresh. The argument is read before resumeSessionId is cleared, because it may refer to
// that very string.
void ConsoleController::resume(const QString& sessionId) {
    m_record.sessionId = acceptedSessionId(sessionId);
    m_record.resumeSessionId.reset();
    start(StartMode::resume);
}

// The account is set first because takeAccountToken reads it from the record during start.
void ConsoleController::continueOn(const std::optional<QUuid>& accountId, bool resumeConversation) {
    setClaudeAccount(accountId);
    start(resumeConversation ? StartMode::resume : StartMode::fresh);
}

}  // namespace cobaltine
