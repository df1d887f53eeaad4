#pragma once

#include "CobaltineKit/Agents/CodexLogTail.h"
#include "CobaltineKit/Console/ConsoleEnvironment.h"
#include "CobaltineKit/Console/ConsoleOutput.h"
#include "CobaltineKit/Records/ConsoleRecord.h"
#include "CobaltineKit/Console/EnterTracker.h"
#include "CobaltineKit/Console/OutputWatcher.h"
#include "CobaltineKit/Pty/PTYSpawning.h"
#include "CobaltineKit/Console/PromptSender.h"
#include "CobaltineKit/Console/ResumeFailureDetector.h"
#include "CobaltineKit/Pty/RetiringProcesses.h"
#include "CobaltineKit/Agents/RolloutMatcher.h"
#include "CobaltineKit/Console/StatusModel.h"
#include "CobaltineKit/Console/TypedLine.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace cobaltine {

struct LaunchContext;
struct LaunchIntent;

// The life of one console: its record, its state machine and at most one child in a pseudo-terminal.
// Used only on the main thread; asynchronous results carry the generation they belong to and are
// dropped once a later start or stop has moved it on.
class ConsoleController {
public:
    enum class StartMode { fresh, resume };
    using RetiringSet = RetiringProcessesOf<PTYHandle>;
    using Callback = std::function<void(ConsoleController&)>;
    using NoticeCallback = std::function<void(const QString&)>;
    // A turn ended: the state it ended from (working or needs-you); the controller is ready by now.
    using FinishedCallback = std::function<void(ConsoleController&, ConsoleState previous)>;

    static constexpr PTYSize initialSize{88, 26};

    ConsoleController(ConsoleRecord record, ConsoleEnvironment environment, std::shared_ptr<PTYSpawning> spawner,
                      std::shared_ptr<ConsoleOutput> output, std::shared_ptr<RolloutMatcher> matcher,
                      std::shared_ptr<RetiringSet> retiring);
    // Retires a running child so that no process outlives its console unnoticed.
    ~ConsoleController();
    ConsoleController(const ConsoleController&) = delete;
    ConsoleController& operator=(const ConsoleController&) = delete;

    Callback onChange;
    Callback onNeedsYou;
    FinishedCallback onFinished;
    NoticeCallback onNotice;

    const ConsoleRecord& record() const { return m_record; }
    const StatusModel& status() const { return m_status; }
    bool isRunning() const { return m_isRunning; }
    bool isPaused() const { return m_isPaused; }
    const QDateTime& stateChangedAt() const { return m_stateChangedAt; }
    const std::optional<QDateTime>& lastPromptSentAt() const { return m_lastPromptSentAt; }
    bool hasUnsentDraft() const { return m_hasUnsentDraft; }
    OutputWatcher& outputWatcher() const { return *m_outputWatcher; }
    const std::optional<QString>& resumeUnavailableReason() const { return m_resumeUnavailableReason; }
    PTYSize size() const { return m_size; }
    int generation() const { return m_generation; }
    const EnterTracker& enterTracker() const { return m_enter; }
    std::optional<int> pid() const;

    // Lifecycle.
    void start(StartMode mode);
    void stop();
    std::shared_ptr<PTYHandle> stopForQuit();
    void pause();
    void unpause();
    bool apply(const StatusEvent& event);

    // Input and prompts.
    void userInput(QByteArrayView bytes) { write(bytes, true); }
    // What the terminal answers the program (device attributes, reports, the status probe's echo): sent
    // to the child as it is, and never taken for typing.
    void sendReply(QByteArrayView bytes);
    void write(QByteArrayView bytes, bool typed);
    // Types `text` on the user's behalf: a bracketed paste while the program has bracketed paste on, else as
    // keys; with `submit`, Enter follows after `submitDelay`.
    bool sendPrompt(const QString& text, bool submit,
                    std::chrono::milliseconds submitDelay = PromptSender::submitDelay);
    // What the terminal reports of the program's bracketed-paste mode (DEC mode 2004).
    void setBracketedPaste(bool on) { m_bracketedPaste = on; }
    bool bracketedPaste() const { return m_bracketedPaste; }
    void resize(PTYSize size);

    // Outside events; dropped while nothing runs.
    void handle(const StatusEvent& event);
    void receiveHook(const HookEvent& event);

    // Record changes.
    void move(const BoardRect& frame);
    void rename(const QString& name);
    void setTeam(const std::optional<QUuid>& teamId);
    void setPermissionMode(const std::optional<PermissionMode>& mode);
    void setClaudeAccount(const std::optional<QUuid>& accountId);
    void setResumeTarget(const std::optional<QString>& sessionId);
    void resume(const QString& sessionId);
    void continueOn(const std::optional<QUuid>& accountId, bool resumeConversation);

private:
    using Anchor = std::shared_ptr<ConsoleController*>;
    struct StartPlan;

    // The steps of start, in order.
    StartPlan chooseConversation(StartMode mode, const std::optional<pid_t>& previousPid) const;
    void resetForStart();
    // False when the account's token cannot be had; the failure is then shown.
    bool takeAccountToken(StartPlan& plan);
    void choosePermissionMode(StartPlan& plan) const;
    LaunchContext launchContext(const StartPlan& plan) const;
    // False when the child could not be spawned; the failure is then shown.
    bool spawnChild(const LaunchSpec& spec, StartPlan& plan, int generation);
    void markStarted(const StartPlan& plan, int generation);

    void retireRunningProcess();
    void processExited(int generation, int exitCode);
    void resumeFallback(int generation);
    void bindCodexTail(const LaunchIntent& intent, const QDateTime& spawnedAt, int generation);
    void beginNewCodexSession();
    void notice(const QString& text);
    void changed();

    ConsoleRecord m_record;
    StatusModel m_status;
    bool m_isRunning = false;
    bool m_isPaused = false;
    QDateTime m_stateChangedAt;
    std::optional<QDateTime> m_lastPromptSentAt;
    bool m_hasUnsentDraft = false;
    std::shared_ptr<OutputWatcher> m_outputWatcher;
    std::optional<QString> m_resumeUnavailableReason;

    ConsoleEnvironment m_environment;
    std::shared_ptr<PTYSpawning> m_spawner;
    std::shared_ptr<ConsoleOutput> m_output;
    std::shared_ptr<RolloutMatcher> m_matcher;
    std::shared_ptr<RetiringSet> m_retiring;
    EnterTracker m_enter;
    std::shared_ptr<PTYHandle> m_pty;
    std::shared_ptr<CodexLogTail> m_codexTail;
    std::shared_ptr<ResumeFailureDetector> m_detector;
    PTYSize m_size = initialSize;
    int m_generation = 0;
    TypedLine m_typedLine;
    bool m_bracketedPaste = false;
    QUuid m_codexTailToken;

    // Main-thread tasks find the controller through this; it is emptied when the controller goes.
    Anchor m_anchor;
};

}  // namespace cobaltine
