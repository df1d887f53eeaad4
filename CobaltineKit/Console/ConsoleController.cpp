#include "CobaltineKit/Console/ConsoleController.h"

#include "CobaltineKit/Agents/AgentLauncher.h"
#include "CobaltineKit/Agents/ClaudeLiveSessions.h"
#include "CobaltineKit/Agents/ShellEnvironment.h"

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

QString newSessionIdentity() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(); }

// Blanks only: spaces and tabs.
QString trimBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(text.at(begin))) ++begin;
    while (end > begin && blank(text.at(end - 1))) --end;
    return text.mid(begin, end - begin);
}

}  // namespace

ConsoleController::ConsoleController(ConsoleRecord record, ConsoleEnvironment environment,
                                     std::shared_ptr<PTYSpawning> spawner, std::shared_ptr<ConsoleOutput> output,
                                     std::shared_ptr<RolloutMatcher> matcher, std::shared_ptr<RetiringSet> retiring)
    : record_(std::move(record)),
      status_(record_.agent, record_.sessionId),
      stateChangedAt_(QDateTime::currentDateTimeUtc()),
      outputWatcher_(std::make_shared<OutputWatcher>()),
      environment_(std::move(environment)),
      spawner_(std::move(spawner)),
      output_(std::move(output)),
      matcher_(std::move(matcher)),
      retiring_(std::move(retiring)),
      detector_(std::make_shared<ResumeFailureDetector>(false, std::nullopt, 8.0, QDateTime::currentDateTimeUtc())),
      codexTailToken_(QUuid::createUuid()),
      anchor_(std::make_shared<ConsoleController*>(this)) {}

ConsoleController::~ConsoleController() {
    *anchor_ = nullptr;
    retireRunningProcess();
}

std::optional<int> ConsoleController::pid() const {
    if (!pty_) return std::nullopt;
    return pty_->pid();
}

void ConsoleController::changed() {
    if (onChange) onChange(*this);
}

void ConsoleController::notice(const QString& text) {
    output_->printNotice(text);
    if (onNotice) onNotice(text);
}

void ConsoleController::retireRunningProcess() {
    if (isPaused_ && pty_) pty_->sendSignal(SIGCONT);  // so it can handle the hang-up
    isPaused_ = false;
    if (pty_) {
        pty_->terminate();
        retiring_->add(pty_);
        pty_.reset();
    }
    if (codexTail_) {
        codexTail_->stop();
        codexTail_.reset();
    }
    isRunning_ = false;
}

void ConsoleController::start(StartMode mode) {
    const std::optional<pid_t> previousPid = pty_ ? std::optional<pid_t>(pty_->pid()) : std::nullopt;
    retireRunningProcess();
    const int generation = ++generation_;
    const AgentKind agent = record_.agent;

    // Which conversation this start continues, and the identity the record gets once it runs.
    LaunchIntent intent = LaunchIntent::fresh();
    std::optional<QString> recorded;
    const bool resumable = mode == StartMode::resume && record_.sessionId;
    switch (agent) {
    case AgentKind::claude:
        if (resumable && ClaudeLiveSessions::isLive(*record_.sessionId, environment_.claudeSessionsDir, previousPid)) {
            recorded = newSessionIdentity();
            intent = LaunchIntent::fork(*record_.sessionId, *recorded);
        } else if (resumable) {
            recorded = record_.sessionId;
            intent = LaunchIntent::resume(*record_.sessionId);
        } else {
            recorded = newSessionIdentity();
            intent = LaunchIntent::fresh(recorded);
        }
        break;
    case AgentKind::codex:
        if (resumable) {
            recorded = record_.sessionId;
            intent = LaunchIntent::resume(*record_.sessionId);
        }
        break;
    case AgentKind::zsh:
        recorded = record_.sessionId;
        break;
    }

    status_ = StatusModel(agent, record_.sessionId);
    record_.lastState = status_.state;
    stateChangedAt_ = QDateTime::currentDateTimeUtc();
    resumeUnavailableReason_.reset();
    typedLine_.clear();
    hasUnsentDraft_ = false;

    // The account's token, for Claude Code consoles that run on one of the user's accounts.
    std::optional<QString> token;
    if (agent == AgentKind::claude && record_.claudeAccountId) {
        const ClaudeCredentialLookup lookup = environment_.claudeCredential
                                                  ? environment_.claudeCredential(*record_.claudeAccountId)
                                                  : ClaudeCredentialLookup::removed();
        if (const auto* found = std::get_if<ClaudeCredentialLookup::Token>(&lookup.value)) {
            token = found->token;
        } else if (const auto* missing = std::get_if<ClaudeCredentialLookup::Missing>(&lookup.value)) {
            apply(StatusEvent::launchFailed(missing->accountName +
                                            QStringLiteral(" has no token on this computer — Settings ▸ Agents ▸ Renew token")));
            return;
        } else if (const auto* unreadable = std::get_if<ClaudeCredentialLookup::Unreadable>(&lookup.value)) {
            apply(StatusEvent::launchFailed(QStringLiteral("Couldn't read the token for %1 (%2)")
                                                .arg(unreadable->accountName, unreadable->reason)));
            return;
        } else {
            record_.claudeAccountId.reset();
            notice(QStringLiteral("That Claude account was removed — this console now uses Main."));
        }
    }

    LaunchContext context;
    context.consoleId = record_.id;
    context.name = record_.name;
    context.cwd = record_.cwd;
    context.socketPath = environment_.socketPath;
    context.claudeSettingsPath = environment_.claudeSettingsPath;
    context.baseEnvironment = environment_.baseEnvironment;
    context.searchPath = environment_.searchPath;
    context.loginShell = ShellEnvironment::userShell(environment_.baseEnvironment);
    context.claudeBinary = environment_.claudeBinary;
    context.codexBinary = environment_.codexBinary;
    context.claudeOAuthToken = token;
    if (agent == AgentKind::claude && environment_.ownerStatusLine) {
        if (const auto owner = environment_.ownerStatusLine(record_.cwd)) context.statusLineCommand = owner->command;
    }

    const bool withoutAutoApprove =
        record_.permissionMode == PermissionMode::bypassPermissions &&
        !(environment_.allowsAutoApprove && environment_.allowsAutoApprove(agent));
    std::optional<PermissionMode> permissionMode = record_.permissionMode;
    if (withoutAutoApprove) permissionMode = PermissionMode::defaultMode;

    LaunchSpec spec;
    try {
        spec = AgentLauncher::spec(agent, intent, permissionMode, context);
    } catch (const LaunchError&) {
        if (!apply(StatusEvent::processExited(127))) changed();
        return;
    }

    const bool resuming = intent.kind != LaunchIntent::Kind::fresh;
    const auto now = QDateTime::currentDateTimeUtc();
    detector_ = std::make_shared<ResumeFailureDetector>(resuming, resuming ? std::optional<QString>(intent.sessionId)
                                                                           : std::nullopt,
                                                        environment_.resumeFailureWindow, now);
    const QDateTime spawnedAt = now;

    auto onOutput = [output = output_, detector = detector_, watcher = outputWatcher_](QByteArrayView chunk) {
        output->feed(chunk);
        detector->observe(chunk, QDateTime::currentDateTimeUtc());
        watcher->feed(chunk);
    };
    auto onExit = [retiring = retiring_, anchor = anchor_, generation](int exitCode) {
        retiring->prune();
        onMainThread([anchor, generation, exitCode] {
            if (ConsoleController* self = *anchor) self->processExited(generation, exitCode);
        });
    };
    try {
        pty_ = spawner_->spawn(spec, size_, std::move(onOutput), std::move(onExit));
    } catch (const std::exception& error) {
        notice(QStringLiteral("Couldn't start %1: %2").arg(displayName(agent), QString::fromLocal8Bit(error.what())));
        if (!apply(StatusEvent::processExited(126))) changed();
        return;
    }

    record_.sessionId = recorded;
    status_ = StatusModel(agent, recorded);
    if (intent.kind == LaunchIntent::Kind::fork)
        notice(QStringLiteral("This conversation is open in another terminal — continuing in a copy."));
    if (withoutAutoApprove) notice(QStringLiteral("Auto-approve is off in Settings — started without it."));
    isRunning_ = true;
    if (!apply(StatusEvent::processStarted())) changed();
    // A callback may have stopped or restarted the console meanwhile.
    if (agent == AgentKind::codex && generation == generation_) bindCodexTail(intent, spawnedAt, generation);
}

void ConsoleController::processExited(int generation, int exitCode) {
    if (generation != generation_) return;  // a retired process
    isRunning_ = false;
    isPaused_ = false;
    hasUnsentDraft_ = false;
    pty_.reset();
    bool tailBound = false;
    if (codexTail_) {
        tailBound = codexTail_->isBound();
        codexTail_->stop();
        codexTail_.reset();
    }
    if (detector_->isResumeFailure(record_.agent, exitCode, QDateTime::currentDateTimeUtc())) {
        resumeFallback(generation);
        return;
    }
    if (record_.agent == AgentKind::codex && !tailBound && !record_.sessionId && !record_.resumeSessionId)
        resumeUnavailableReason_ = QStringLiteral("Codex wrote no session log for this card, so it can't be resumed.");
    if (!apply(StatusEvent::processExited(exitCode))) changed();
}

void ConsoleController::resumeFallback(int generation) {
    if (generation != generation_) return;
    detector_->disarm();
    record_.resumeSessionId = detector_->sessionId();
    notice(QStringLiteral("Couldn't resume — started fresh"));
    start(StartMode::fresh);
}

void ConsoleController::bindCodexTail(const LaunchIntent& intent, const QDateTime& spawnedAt, int generation) {
    CodexLogTail::Mode mode = intent.kind == LaunchIntent::Kind::resume
                                  ? CodexLogTail::Mode(CodexLogTail::FollowExisting{intent.sessionId})
                                  : CodexLogTail::Mode(CodexLogTail::DiscoverNew{record_.cwd, spawnedAt});
    codexTailToken_ = QUuid::createUuid();
    auto onEvent = [anchor = anchor_, generation, token = codexTailToken_](const CodexLogEvent& event) {
        onMainThread([anchor, generation, token, event] {
            ConsoleController* self = *anchor;
            if (self && self->generation_ == generation && self->codexTailToken_ == token)
                self->apply(StatusEvent::codexLog(event));
        });
    };
    codexTail_ = CodexLogTail::create(environment_.codexSessionsRoot, std::move(mode), matcher_, enter_.reader(), 0.25,
                                      20.0, std::move(onEvent));
    codexTail_->start();
}

bool ConsoleController::apply(const StatusEvent& event) {
    const ConsoleState before = status_.state;
    if (!status_.apply(event, QDateTime::currentDateTimeUtc())) return false;
    if (status_.sessionId && status_.sessionId != record_.sessionId) record_.sessionId = status_.sessionId;
    record_.lastState = status_.state;
    if (status_.state != before) stateChangedAt_ = QDateTime::currentDateTimeUtc();
    if (status_.state == ConsoleState::needsYou && before != ConsoleState::needsYou && onNeedsYou) onNeedsYou(*this);
    changed();
    if (turnFinished(before, status_.state, event) && onFinished) onFinished(*this);
    return true;
}

void ConsoleController::pause() {
    if (!isRunning_ || isPaused_ || !pty_) return;
    pty_->sendSignal(SIGSTOP);
    isPaused_ = true;
    changed();
}

void ConsoleController::unpause() {
    if (!isPaused_) return;
    if (pty_) pty_->sendSignal(SIGCONT);
    isPaused_ = false;
    changed();
}

void ConsoleController::stop() {
    ++generation_;
    retireRunningProcess();
    hasUnsentDraft_ = false;
}

std::shared_ptr<PTYHandle> ConsoleController::stopForQuit() {
    std::shared_ptr<PTYHandle> handle = pty_;
    stop();
    return handle;
}

void ConsoleController::write(QByteArrayView bytes, bool typed) {
    if (pty_) pty_->write(bytes.toByteArray());
    if (record_.agent == AgentKind::codex) trackTypedLine(bytes);
    if (!bytes.contains('\r')) return;
    if (typed) hasUnsentDraft_ = false;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    enter_.press(now);
    if (record_.agent == AgentKind::codex && codexTail_) codexTail_->promptSubmitted(now);
}

void ConsoleController::trackTypedLine(QByteArrayView bytes) {
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 8 || byte == 127) {
            if (!typedLine_.isEmpty()) typedLine_.chop(1);
        } else if (byte == 13) {
            const QString line = trimBlanks(QString::fromUtf8(typedLine_));
            typedLine_.clear();
            if (line == QLatin1String("/new")) beginNewCodexSession();
        } else if (byte >= 0x80 || (byte >= 0x20 && byte <= 0x7E)) {
            typedLine_.append(c);
        } else {
            typedLine_.clear();
        }
    }
}

void ConsoleController::beginNewCodexSession() {
    if (!isRunning_ || record_.agent != AgentKind::codex) return;
    if (codexTail_) {
        codexTail_->stop();
        codexTail_.reset();
    }
    record_.sessionId.reset();
    status_ = StatusModel(AgentKind::codex, std::nullopt);
    if (record_.lastState != ConsoleState::ready) {
        record_.lastState = ConsoleState::ready;
        stateChangedAt_ = QDateTime::currentDateTimeUtc();
    }
    bindCodexTail(LaunchIntent::fresh(), QDateTime::currentDateTimeUtc(), generation_);
    changed();
}

bool ConsoleController::sendPrompt(const QString& text, bool submit, std::chrono::milliseconds submitDelay) {
    if (!isRunning_ || isPaused_ || record_.agent == AgentKind::zsh || !pty_) return false;
    write(PromptSender::pasteBytes(text), false);
    lastPromptSentAt_ = QDateTime::currentDateTimeUtc();
    if (!submit) {
        if (!text.trimmed().isEmpty()) hasUnsentDraft_ = true;
        return true;
    }
    QTimer::singleShot(submitDelay, QCoreApplication::instance(), [anchor = anchor_, generation = generation_] {
        ConsoleController* self = *anchor;
        if (self && self->generation_ == generation && self->isRunning_) self->write("\r", false);
    });
    return true;
}

void ConsoleController::resize(PTYSize size) {
    size_ = size;
    if (pty_) pty_->resize(size);
}

void ConsoleController::handle(const StatusEvent& event) {
    if (isRunning_) apply(event);
}

void ConsoleController::receiveHook(const HookEvent& event) {
    if (isRunning_) apply(StatusEvent::hook(event));
}

void ConsoleController::move(const BoardRect& frame) {
    BoardRect moved = frame;
    moved.extra = record_.frame.extra;
    for (auto it = frame.extra.cbegin(); it != frame.extra.cend(); ++it) moved.extra.insert(it.key(), it.value());
    record_.frame = std::move(moved);
    changed();
}

void ConsoleController::rename(const QString& name) {
    record_.name = name;
    changed();
}

void ConsoleController::setTeam(const std::optional<QUuid>& teamId) {
    if (record_.teamId == teamId) return;
    record_.teamId = teamId;
    changed();
}

void ConsoleController::setPermissionMode(const std::optional<PermissionMode>& mode) {
    record_.permissionMode = mode;
    changed();
}

void ConsoleController::setClaudeAccount(const std::optional<QUuid>& accountId) {
    if (record_.agent != AgentKind::claude || record_.claudeAccountId == accountId) return;
    record_.claudeAccountId = accountId;
    changed();
}

void ConsoleController::setResumeTarget(const std::optional<QString>& sessionId) {
    if (record_.resumeSessionId == sessionId) return;
    record_.resumeSessionId = sessionId;
    changed();
}

void ConsoleController::resume(const QString& sessionId) {
    record_.sessionId = sessionId;
    record_.resumeSessionId.reset();
    start(StartMode::resume);
}

void ConsoleController::continueOn(const std::optional<QUuid>& accountId, bool resumeConversation) {
    setClaudeAccount(accountId);
    start(resumeConversation ? StartMode::resume : StartMode::fresh);
}

}  // namespace cobaltine
